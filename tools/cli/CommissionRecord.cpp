#include "CommissionRecord.h"

#include "Command.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

const QStringList CommissionRecord::Header{QStringLiteral("time"), QStringLiteral("port"),
    QStringLiteral("had address"), QStringLiteral("had line"), QStringLiteral("got address"),
    QStringLiteral("got line"), QStringLiteral("result")};
const QString CommissionRecord::Confirmed = QStringLiteral("confirmed");
const QString CommissionRecord::Mismatch = QStringLiteral("mismatch");
const QString CommissionRecord::NoAnswer = QStringLiteral("no answer after set");

namespace {
constexpr int HadAddressField = 2;
constexpr int HadLineField = 3;
constexpr int GotAddressField = 4;
constexpr int ResultField = 6;
}

CommissionRecord::Opened CommissionRecord::open(const QString &path, bool resume)
{
    m_file.setFileName(path);
    if (m_file.exists() && !QFileInfo(path).isDir() && m_file.size() > 0) {
        if (!resume)
            return Opened::Exists;
        if (!m_file.open(QIODevice::ReadOnly))
            return Opened::CannotRead;
        QByteArray text = m_file.readAll();
        m_file.close();
        // A row cut short by a crash is no row; what came before it still counts.
        m_lineEndMissing = !text.endsWith('\n');
        text.truncate(text.lastIndexOf('\n') + 1);
        const auto rows = parse(text);
        if (!rows || rows->isEmpty() || rows->first() != Header)
            return Opened::NotARecord;
        for (const QStringList &fields : rows->mid(1)) {
            if (fields.size() != Header.size())
                continue;
            m_held.insert(heldKey(fields[HadAddressField], fields[HadLineField]));
            if (fields[ResultField] != Confirmed)
                continue;
            if (const auto address = Command::address(fields[GotAddressField]))
                m_confirmed.insert(*address);
        }
    }
    // Unbuffered: each row goes to the file in one write.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return Opened::CannotWrite;
    if (m_file.size() == 0 && !append(Header))
        return Opened::CannotWrite;
    return Opened::Ok;
}

bool CommissionRecord::append(const QStringList &fields)
{
    // A row cut short by a crash keeps its own line; the new one starts on the next.
    const QByteArray bytes = (m_lineEndMissing ? QByteArrayLiteral("\r\n") : QByteArray()) + row(fields);
    if (m_file.write(bytes) != bytes.size() || !m_file.flush() || !sync())
        return false;
    m_lineEndMissing = false;
    return true;
}

bool CommissionRecord::sync()
{
#ifdef Q_OS_WIN
    return _commit(m_file.handle()) == 0;
#else
    return ::fsync(m_file.handle()) == 0;
#endif
}

QByteArray CommissionRecord::row(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields) {
        if (field.contains(u',') || field.contains(u'"') || field.contains(u'\r') || field.contains(u'\n'))
            quoted << u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
        else
            quoted << field;
    }
    return quoted.join(u',').toUtf8() + "\r\n";
}

std::optional<QList<QStringList>> CommissionRecord::parse(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << std::exchange(field, {});
        } else if (c == u'\n') {
            if (field.endsWith(u'\r'))
                field.chop(1);
            fields << std::exchange(field, {});
            rows << std::exchange(fields, {});
        } else {
            field += c;
        }
    }
    if (quoted)
        return std::nullopt;
    if (!field.isEmpty() || !fields.isEmpty())
        rows << (fields << field);
    return rows;
}

QString CommissionRecord::timestamp(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QStringLiteral("%1%2:%3")
              .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
