#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The commissioning record: a CSV file (RFC 4180, header row) with two rows per device
// set: one written before the set frame goes out (`set sent`, the got columns holding
// what was asked) and its outcome after it. Each row is on the disk (written, flushed,
// synced) before the program goes on, so that a killed program or a pulled cable never
// leaves a device holding an address the record does not know of.
class CommissionRecord
{
public:
    enum class Opened { Ok, Exists, NotARecord, CannotRead, CannotWrite };

    // The file's own words, the same in every language.
    static const QStringList Header;
    static const QString SetSent;
    static const QString Confirmed;
    static const QString Mismatch;
    static const QString NoAnswer;

    // A set whose outcome the record does not know: the device may hold the address.
    struct Doubt
    {
        int address = 0;
        // The outcome row's result, or empty when the run ended before it was written.
        QString result;
    };

    // Opens for appending and puts the header into a new or empty file. A file that
    // already holds rows is read when resuming and refused otherwise; a file that is
    // not a record is refused either way.
    Opened open(const QString &path, bool resume);
    // What the system said when the file could not be read or written.
    QString errorText() const { return m_error; }
    // The first line of a file that is not a record, as it stands.
    QString firstLine() const { return m_firstLine; }
    // The addresses the rows already in the file used up: confirmed, or set without a
    // known outcome.
    const QSet<int> &given() const { return m_given; }
    // How many of them were confirmed.
    int confirmedCount() const { return m_confirmedCount; }
    // The sets among them whose outcome is not known, in the record's order.
    const QList<Doubt> &doubts() const { return m_doubts; }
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
    void read(const QList<QStringList> &rows);
    // The system's reason for the last failed call, as errno has it.
    void takeSystemError();

    QFile m_file;
    QString m_error;
    QString m_firstLine;
    QSet<int> m_given;
    int m_confirmedCount = 0;
    QList<Doubt> m_doubts;
    QSet<QString> m_held;
    bool m_lineEndMissing = false;
};
