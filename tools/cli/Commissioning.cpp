#include "Commissioning.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "CliOutput.h"
#include "CliPort.h"
#include "CommissionRecord.h"
#include "Frame.h"
#include "OperatorInput.h"
#include "ScanCommand.h"
#include "SetCommand.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

namespace {
bool same(const Reply::Reading &a, const Reply::Reading &b)
{
    return a.address == b.address && a.code == b.code;
}

// Lets the port's events run for a while.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QJsonObject readingWithLine(const Reply::Reading &reading, const QString &line)
{
    QJsonObject object = CliOutput::readingJson(reading);
    object.insert(QStringLiteral("line"), line);
    return object;
}
}

Commissioning::Commissioning(CliPort &port, CliOutput &output, CommissionRecord &record, OperatorInput &input)
    : m_port(port)
    , m_output(output)
    , m_record(record)
    , m_input(input)
    , m_exchange(port.transport(), output)
    , m_given(record.confirmed())
    , m_held(record.held())
{
}

void Commissioning::setRange(int next, int last)
{
    m_next = next;
    m_last = last;
}

void Commissioning::setTarget(const QString &code)
{
    m_code = code;
    m_target = BaudTable::settingsFor(code).value_or(QString());
}

int Commissioning::run()
{
    if (m_next > m_last) {
        m_stop = Stop::LastGiven;
        return finish();
    }
    const QString start = tr("commissioning on %1: addresses %2 to %3, each at %4; record %5");
    m_output.progress(
        start.arg(m_port.name(), AddressList::text(m_next), AddressList::text(m_last), m_target, m_recordPath));
    while (m_stop == Stop::None) {
        const auto found = waitForDevice();
        if (!found)
            break;
        m_output.progress(tr("found at %1: %2").arg(found->line, CliOutput::readingText(found->reading)));
        // A device done already (say, still on the line when a run was resumed) is not
        // given a second address; unless fresh devices come with these very values.
        const QString key
            = CommissionRecord::heldKey(AddressList::text(found->reading.address), found->reading.settings);
        if (found->reading.settings == m_target && m_given.contains(found->reading.address) && !m_held.contains(key)) {
            const QString done = tr("this device already has address %1 from the record; connect the next device");
            m_output.progress(done.arg(AddressList::text(found->reading.address)));
            if (!waitUntilGone({{found->line, found->reading}}))
                break;
            continue;
        }
        ++m_devices;
        QList<Trace> traces;
        switch (ask()) {
        case Answer::End: break;
        case Answer::Skip:
            skipDevice(*found);
            traces = {{found->line, found->reading}};
            break;
        case Answer::Yes: traces = setDevice(*found); break;
        }
        if (m_stop != Stop::None)
            break;
        m_output.progress(tr("connect the next device"));
        if (!waitUntilGone(traces))
            break;
    }
    return finish();
}

std::optional<Commissioning::Found> Commissioning::waitForDevice()
{
    m_garbleSaid = false;
    m_output.progress(m_lines.size() > 1 ? tr("waiting for a device (trying the six speeds)")
                                         : tr("waiting for a device at %1").arg(m_lines.first()));
    for (;;) {
        for (const QString &line : m_lines) {
            if (stopping())
                return std::nullopt;
            bool garbled = false;
            if (const auto reading = poll(line, &garbled))
                return Found{line, *reading};
            if (garbled && !pause(PauseMs))
                return std::nullopt;
        }
    }
}

// Gone once none of the places where it could answer gives its answer any more: either
// silence, or another device's values.
bool Commissioning::waitUntilGone(const QList<Trace> &traces)
{
    m_garbleSaid = false;
    QStringList lines;
    for (const Trace &trace : traces) {
        if (!lines.contains(trace.line))
            lines << trace.line;
    }
    for (;;) {
        bool there = false;
        for (const QString &line : lines) {
            if (stopping())
                return false;
            bool garbled = false;
            const auto reading = poll(line, &garbled);
            there = there || garbled;
            for (const Trace &trace : traces) {
                if (reading && trace.line == line && (!trace.reading || same(*trace.reading, *reading)))
                    there = true;
            }
        }
        if (stopping())
            return false;
        if (!there)
            return true;
        if (!pause(PauseMs))
            return false;
    }
}

Commissioning::Answer Commissioning::ask()
{
    if (!m_input.reads())
        return Answer::Yes;
    m_output.progress(
        tr("give it address %1, %2? y: yes, Enter: skip, q: end").arg(AddressList::text(m_next), m_target));
    for (;;) {
        if (OperatorInput::interrupted()) {
            m_stop = Stop::Interrupted;
            return Answer::End;
        }
        if (const auto line = m_input.take()) {
            const QString answer = line->trimmed().toLower();
            if (answer == u"y" || answer == u"yes")
                return Answer::Yes;
            if (answer.isEmpty())
                return Answer::Skip;
            if (answer == u"q") {
                m_stop = Stop::Quit;
                return Answer::End;
            }
            m_output.progress(tr("y sets it, Enter skips it, q ends"));
            continue;
        }
        if (m_input.ended()) {
            m_stop = Stop::EndOfInput;
            return Answer::End;
        }
        idle(TickMs);
    }
}

std::optional<Reply::Reading> Commissioning::poll(const QString &line, bool *garbled)
{
    m_port.setSettings(line);
    const QByteArray reply = m_exchange.exchange(Frame::readFrame(), ScanCommand::LimitMs);
    auto reading = Reply::decode(reply);
    *garbled = !reading && !reply.isEmpty();
    if (*garbled)
        sayGarbled(line, reply);
    return reading;
}

void Commissioning::sayGarbled(const QString &line, const QByteArray &reply)
{
    if (m_garbleSaid)
        return;
    m_garbleSaid = true;
    m_output.progress(
        tr("more than one device on the line? At %1 the reply %2 is no 7316 reply").arg(line, CliOutput::hex(reply)));
}

bool Commissioning::pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (stopping())
            return false;
        idle(int(std::min<qint64>(TickMs, ms - clock.elapsed())));
    }
    return !stopping();
}

// Looked at between requests only, so a device being set is always confirmed and
// recorded before the loop ends.
bool Commissioning::stopping()
{
    if (m_stop != Stop::None)
        return true;
    if (!m_port.isOpen())
        m_stop = Stop::PortLost;
    else if (OperatorInput::interrupted())
        m_stop = Stop::Interrupted;
    else if (const auto line = m_input.peek(); line && line->trimmed().toLower() == u"q")
        m_stop = Stop::Quit;
    else if (m_input.ended())
        m_stop = Stop::EndOfInput;
    // Keys pressed while no question is open answer nothing; a script's lines wait
    // for their questions.
    else if (line && m_input.terminal())
        m_input.take();
    return m_stop != Stop::None;
}

QList<Commissioning::Trace> Commissioning::setDevice(const Found &found)
{
    const int address = m_next;
    const QDateTime time = QDateTime::currentDateTime();
    m_port.setSettings(found.line);
    const LineExchange::SetResult set = m_exchange.setAndConfirm(address, m_code, SetCommand::LimitMs);
    using Outcome = LineExchange::SetResult::Outcome;
    const Reply::Reading asked{address, m_code, m_target};

    QString result = CommissionRecord::Mismatch;
    QString shown = tr("mismatch", "a set's result as shown");
    QString got = tr("no reply at %1").arg(m_target);
    QList<Trace> traces;
    // Present whenever the outcome is Confirmed or Mismatch.
    const Reply::Reading reading = set.reading.value_or(Reply::Reading());
    switch (set.outcome) {
    case Outcome::Confirmed:
        result = CommissionRecord::Confirmed;
        shown = tr("confirmed", "a set's result as shown");
        got = CliOutput::readingText(reading);
        traces = {{m_target, set.reading}};
        break;
    case Outcome::Mismatch:
        got = CliOutput::readingText(reading);
        traces = {{m_target, set.reading}};
        break;
    case Outcome::NotAReply:
        sayGarbled(m_target, set.reply);
        got = CliOutput::hex(set.reply);
        traces = {{found.line, found.reading}, {m_target, std::nullopt}};
        break;
    case Outcome::NoReply:
        result = CommissionRecord::NoAnswer;
        shown = tr("no answer after set", "a set's result as shown");
        traces = {{found.line, found.reading}, {m_target, asked}};
        break;
    }

    const QStringList row{CommissionRecord::timestamp(time), m_port.name(), AddressList::text(found.reading.address),
        found.reading.settings, set.reading ? AddressList::text(set.reading->address) : QString(),
        set.reading ? set.reading->settings : QString(), result};
    const bool written = m_record.append(row);
    m_held.insert(CommissionRecord::heldKey(AddressList::text(found.reading.address), found.reading.settings));

    QJsonObject object{{QStringLiteral("command"), QStringLiteral("commission")}, {QStringLiteral("number"), m_devices},
        {QStringLiteral("time"), row.first()}, {QStringLiteral("port"), m_port.name()},
        {QStringLiteral("had"), readingWithLine(found.reading, found.line)},
        {QStringLiteral("asked"), CliOutput::readingJson(asked)},
        {QStringLiteral("answer"), CliOutput::hex(set.answer)}, {QStringLiteral("reply"), CliOutput::hex(set.reply)},
        {QStringLiteral("result"), result}, {QStringLiteral("recorded"), written}};
    if (set.reading)
        object.insert(QStringLiteral("got"), CliOutput::readingJson(*set.reading));
    m_output.object(object);
    const QString had = CliOutput::readingText(found.reading);
    if (set.outcome == Outcome::Confirmed) {
        m_output.line(tr("%1 %2: %3 -> %4").arg(AddressList::text(address), shown, had, got));
    } else {
        const QString other = tr("%1 %2: %3 -> %4 (asked for %5)");
        m_output.line(other.arg(AddressList::text(address), shown, had, got, CliOutput::readingText(asked)));
    }

    if (!written) {
        const QString lost = tr("could not write the record %1: %2; the result above is not in it");
        m_output.progress(lost.arg(m_recordPath, m_record.errorText()));
        m_stop = Stop::RecordFailed;
    } else if (!m_port.isOpen()) {
        m_stop = Stop::PortLost;
    }
    if (set.outcome != Outcome::Confirmed) {
        ++m_mismatched;
        m_output.progress(tr("address %1 stays free for the next device").arg(AddressList::text(address)));
    } else {
        ++m_confirmed;
        m_given.insert(address);
        if (address == m_last && m_stop == Stop::None)
            m_stop = Stop::LastGiven;
        ++m_next;
    }
    return traces;
}

void Commissioning::skipDevice(const Found &found)
{
    ++m_skipped;
    m_output.object({{QStringLiteral("command"), QStringLiteral("commission")}, {QStringLiteral("number"), m_devices},
        {QStringLiteral("time"), CommissionRecord::timestamp(QDateTime::currentDateTime())},
        {QStringLiteral("port"), m_port.name()}, {QStringLiteral("had"), readingWithLine(found.reading, found.line)},
        {QStringLiteral("result"), QStringLiteral("skipped")}});
    m_output.line(tr("skipped: %1").arg(CliOutput::readingText(found.reading)));
}

int Commissioning::finish()
{
    QString ended;
    QString key;
    int status = m_mismatched > 0 ? CliOutput::NoReply : CliOutput::Done;
    switch (m_stop) {
    case Stop::None:
    case Stop::LastGiven:
        ended = tr("the last address is given");
        key = QStringLiteral("last address given");
        break;
    case Stop::Interrupted:
        ended = tr("stopped by Ctrl-C");
        key = QStringLiteral("interrupted");
        break;
    case Stop::Quit:
        ended = tr("ended with q");
        key = QStringLiteral("quit");
        break;
    case Stop::EndOfInput:
        ended = tr("end of input");
        key = QStringLiteral("end of input");
        break;
    case Stop::PortLost:
        m_output.progress(m_port.lostMessage());
        ended = tr("the port was lost");
        key = QStringLiteral("port lost");
        status = CliOutput::PortError;
        break;
    case Stop::RecordFailed:
        ended = tr("the record could not be written");
        key = QStringLiteral("record not written");
        status = CliOutput::Usage;
        break;
    }
    const bool more = m_next <= m_last;
    const QString next = more ? tr("; next address %1").arg(AddressList::text(m_next)) : QString();
    QJsonObject summary{{QStringLiteral("confirmed"), m_confirmed}, {QStringLiteral("mismatched"), m_mismatched},
        {QStringLiteral("skipped"), m_skipped}, {QStringLiteral("ended"), key},
        {QStringLiteral("record"), m_recordPath}};
    if (more)
        summary.insert(QStringLiteral("next"), m_next);
    return m_output.finish(status,
        tr("%1 confirmed, %2 mismatched, %3 skipped (%4)%5")
            .arg(m_confirmed)
            .arg(m_mismatched)
            .arg(m_skipped)
            .arg(ended, next),
        summary);
}
