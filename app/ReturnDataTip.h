#pragma once

#include <QString>

class Heard;

// The tooltip of 返回数据: every byte of the box in hex, then what of it was the
// request's echo and idle-line bytes, which Read does not decode.
class ReturnDataTip
{
public:
    static QString text(const QString &shown, const Heard &heard);
};
