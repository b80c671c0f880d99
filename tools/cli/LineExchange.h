#pragma once

#include <QByteArray>

class SerialControl;

// One request and its reply on an open port: the reply ends once two bytes have come
// and the line has been quiet for three character times, or when the limit runs out.
class LineExchange
{
public:
    static constexpr int QuietCharacters = 3;
    static constexpr qsizetype ReplyLength = 2;

    LineExchange(SerialControl &port, bool verbose);

    QByteArray exchange(const QByteArray &frame, int limitMs);

private:
    int quietMs() const;

    SerialControl &m_port;
    bool m_verbose;
};
