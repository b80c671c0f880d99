#include "CommissionRecord.h"

#include "Command.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

const QStringList CommissionRecord::Header{QStringLiteral("time"), QStringLiteral("port"),
    QStringLiteral("had address"), QStringLiteral("had line"), QStringLiteral("got address"),
    QStringLiteral("got line"), QStringLiteral("result")};
const QString CommissionRecord::SetSent = QStringLiteral("set sent");
const QString CommissionRecord::Confirmed = QStringLiteral("confirmed");
const QString CommissionRecord::Mismatch = QStringLiteral("mismatch");
const QString CommissionRecord::NoAnswer = QStringLiteral("no answer after set");

namespace {
constexpr int HadAddressField = 2;
constexpr int HadLineField = 3;
constexpr int GotAddressField = 4;
constexpr int GotLineField = 5;
constexpr int ResultField = 6;
}

CommissionRecord::Opened CommissionRecord::open(const QString &path, bool resume)
{
    m_file.setFileName(path);
    if (m_file.exists() && !QFileInfo(path).isDir() && m_file.size() > 0) {
        if (!m_file.open(QIODevice::ReadOnly)) {
            m_error = m_file.errorString();
            return Opened::CannotRead;
        }
        QByteArray text = m_file.readAll();
        m_file.close();
        const qsizetype firstEnd = text.indexOf('\n');
        m_firstLine = QString::fromUtf8(text.left(firstEnd < 0 ? text.size() : firstEnd)).remove(u'\r');
        // A row cut short by a crash is no row; what came before it still counts.
        m_lineEndMissing = !text.endsWith('\n');
        text.truncate(text.lastIndexOf('\n') + 1);
        const auto rows = parse(text);
        if (!rows || rows->isEmpty() || rows->first() != Header)
            return Opened::NotARecord;
        if (!resume)
            return Opened::Exists;
        read(rows->mid(1));
    }
    // Unbuffered: each row goes to the file in one write.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return Opened::CannotWrite;
    }
    if (m_file.size() == 0 && !append(Header))
        return Opened::CannotWrite;
    return Opened::Ok;
}

// A `set sent` row's outcome is the row right after it: one run at a time writes the
// record, and it writes nothing between the two. A set followed by another set, or by
// the end of the file, was cut off by the program's end.
void CommissionRecord::read(const QList<QStringList> &rows)
{
    // The address of a set whose outcome row has not come yet; 0 for none.
    int pending = 0;
    for (const QStringList &fields : rows) {
        if (fields.size() != Header.size())
            continue;
        m_held.insert(heldKey(fields[HadAddressField], fields[HadLineField]));
        const QString &result = fields[ResultField];
        const int got = Command::address(fields[GotAddressField]).value_or(0);
        if (result == SetSent) {
            if (pending != 0)
                m_doubts << Doubt{pending, {}};
            pending = got;
            continue;
        }
        if (result == Confirmed && got != 0) {
            m_given.insert(got);
            ++m_confirmedCount;
        } else if (pending != 0 && (result == NoAnswer || (result == Mismatch && got == 0))) {
            // No answer, or none that could be read: the device may have taken the set.
            m_doubts << Doubt{pending, result};
        } else if (pending != 0 && result == Mismatch && got == pending
            && (fields[GotAddressField] != fields[HadAddressField] || fields[GotLineField] != fields[HadLineField])) {
            // It took the address, not the speed (rather than ignoring the set).
            m_given.insert(got);
        }
        // Any other mismatch: the device holds what it reported, not the address asked
        // for, which stays free.
        pending = 0;
    }
    if (pending != 0)
        m_doubts << Doubt{pending, {}};
    for (const Doubt &doubt : std::as_const(m_doubts))
        m_given.insert(doubt.address);
}

bool CommissionRecord::append(const QStringList &fields)
{
    // A row cut short by a crash keeps its own line; the new one starts on the next.
    const QByteArray bytes = (m_lineEndMissing ? QByteArrayLiteral("\r\n") : QByteArray()) + row(fields);
    errno = 0;
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        takeSystemError();
        return false;
    }
    if (!sync()) {
        takeSystemError();
        return false;
    }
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

// QFile's own text says "Unknown error" after a call it did not make itself (the sync),
// and a short write may leave it without one: errno has the reason.
void CommissionRecord::takeSystemError()
{
    const int number = errno;
    m_error = number != 0 ? QString::fromLocal8Bit(std::strerror(number)) : m_file.errorString();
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
