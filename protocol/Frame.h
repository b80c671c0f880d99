/*
 * Builds a request as text, payload first, then check character and markers, and converts it to
 * bytes last, in toLine().
 */
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

// Request frames to the 7316: '>' payload check '<', one byte per character.
class Frame
{
public:
    static constexpr char StartMarker = '>';
    static constexpr char EndMarker = '<';

    // "FFTI" sums to 297; its low seven bits are 41, which is ')'.
    static QChar CheckChar(QStringView payload);
    static QByteArray setFrame(QStringView addressText, QStringView baudCode);
    static QByteArray readFrame();

private:
    static QString framed(QStringView payload);
    static QString setText(QStringView addressText, QStringView baudCode);
    static QString readText();
    static QByteArray toLine(QStringView frameText);
};
