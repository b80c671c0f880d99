#include "Reception.h"

#include <QStringList>

// Latin-1 maps all 256 byte values to the characters of the same code, so nothing is
// lost or replaced and a byte's value can be read back from the box.
QString Reception::appended(const QString &shown, const QByteArray &bytes)
{
    const qsizetype room = qMax<qsizetype>(0, Limit - shown.size());
    return shown + QString::fromLatin1(bytes.left(room));
}

QString Reception::hexOf(const QString &shown)
{
    QStringList codes;
    codes.reserve(shown.size());
    for (QChar c : shown)
        codes.append(QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0'));
    return codes.join(u' ');
}
