#pragma once

#include "CommissionReport.h"
#include "LineExchange.h"
#include "Reply.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class CliOutput;
class CliPort;
class CommissionRecord;
class OperatorInput;

// The commissioning loop: wait for a device, say what it holds, set it to the next
// address and the target speed, confirm, record, and wait until it has left the line
// before looking for the next; until the last address, Ctrl-C, q or end of input.
class Commissioning
{
    Q_DECLARE_TR_FUNCTIONS(Commissioning)

public:
    // Between reads that were answered at once: the line is not flooded.
    static constexpr int PauseMs = 300;
    // How often the operator's keys and Ctrl-C are looked at while waiting.
    static constexpr int TickMs = 50;

    // The record is kept at recordPath.
    Commissioning(
        CliPort &port, CliOutput &output, CommissionRecord &record, const QString &recordPath, OperatorInput &input);

    void setRange(int next, int last);
    void setTarget(const QString &code);
    // The line settings a device is looked for at, in turn.
    void setLines(const QStringList &lines) { m_lines = lines; }

    // Returns the exit status.
    int run();

private:
    enum class Stop { None, LastGiven, Interrupted, Quit, EndOfInput, PortLost, RecordFailed };
    enum class Answer { Yes, Skip, End };
    struct Found
    {
        QString line;
        Reply::Reading reading;
    };
    // Where a device dealt with may still answer, and with what; without a reading
    // any reply there counts as its own.
    struct Trace
    {
        QString line;
        std::optional<Reply::Reading> reading;
    };

    std::optional<Found> waitForDevice();
    bool waitUntilGone(const QList<Trace> &traces);
    Answer ask();
    // One read frame at this line; the reply, or nothing, and whether it was garbled.
    std::optional<Reply::Reading> poll(const QString &line, bool *garbled);
    void sayGarbled(const QString &line, const LineExchange::Answer &answer);
    bool pause(int ms);
    bool stopping();
    QList<Trace> setDevice(const Found &found);
    void skipDevice(const Found &found);
    int finish();
    static QString interruptText();

    CliPort &m_port;
    CliOutput &m_output;
    CommissionRecord &m_record;
    OperatorInput &m_input;
    LineExchange m_exchange;
    QStringList m_lines;
    QString m_code;
    QString m_target;
    QString m_recordPath;
    CommissionReport m_report;
    Stop m_stop = Stop::None;
    int m_next = 0;
    int m_last = 0;
    // Addresses confirmed in the record, by this run or before it.
    QSet<int> m_given;
    // What devices held when they were found, as in the record.
    QSet<QString> m_held;
    bool m_garbleSaid = false;
};
