#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The commissioning record: a CSV file (RFC 4180, header row) with one row per device
// set, each row on the disk (written, flushed, synced) as soon as it is known, so that
// a killed program or a pulled cable loses nothing already done.
class CommissionRecord
{
public:
    enum class Opened { Ok, Exists, NotARecord, CannotRead, CannotWrite };

    // The file's own words, the same in every language.
    static const QStringList Header;
    static const QString Confirmed;
    static const QString Mismatch;
    static const QString NoAnswer;

    // Opens for appending and puts the header into a new or empty file. A file that
    // already holds rows is read when resuming and refused otherwise.
    Opened open(const QString &path, bool resume);
    // What the system said when the file could not be read or written.
    QString errorText() const { return m_file.errorString(); }
    // The addresses that rows already in the file confirmed.
    const QSet<int> &confirmed() const { return m_confirmed; }
    // What the devices in the file held before they were set, as fresh ones come:
    // "01 9600,n,8,1".
    const QSet<QString> &held() const { return m_held; }
    static QString heldKey(const QString &address, const QString &line) { return address + u' ' + line; }
    bool append(const QStringList &fields);

    // One row as RFC 4180 has it: fields with a comma, a quote or a line end quoted,
    // quotes doubled, CRLF at the end.
    static QByteArray row(const QStringList &fields);
    // The rows of a whole file; nothing when a quote is left open.
    static std::optional<QList<QStringList>> parse(const QByteArray &text);
    // ISO 8601 local time with its offset from UTC: 2026-05-04T09:30:00+02:00.
    static QString timestamp(const QDateTime &time);

private:
    bool sync();

    QFile m_file;
    QSet<int> m_confirmed;
    QSet<QString> m_held;
    bool m_lineEndMissing = false;
};
