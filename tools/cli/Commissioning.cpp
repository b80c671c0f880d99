/*
 * Gives devices their addresses one after another: wait for one to answer, ask the operator, set
 * and confirm it, then wait until it has left the line. run() drives this loop, and setDevice()
 * brackets each set with two record rows. m_stop holds the reason for ending; whatever sets it
 * makes the loop fall through to finish(), which turns it into the summary and exit status. m_next
 * moves on only when an address is used up, so one left free is offered to the next device. Range,
 * target and lines have to be set before run().
 */
#include "Commissioning.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "CliOutput.h"
#include "CliPort.h"
#include "Command.h"
#include "CommissionRecord.h"
#include "Frame.h"
#include "OperatorInput.h"
#include "ScanCommand.h"
#include "SetCommand.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
// Compares address and speed code only; the settings text is left out.
bool same(const Reply::Reading &a, const Reply::Reading &b)
{
    return a.address == b.address && a.code == b.code;
}

// Lets the port's events run for a while.
void idle(int ms)
{
    // A nested event loop, not a sleep, so that events go on being delivered during the wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}

// m_given and m_held start as copies of the record's sets and grow with each set of this run. The
// record fills its own sets only when it reads an existing file.
Commissioning::Commissioning(
    CliPort &port, CliOutput &output, CommissionRecord &record, const QString &recordPath, OperatorInput &input)
    : m_port(port)
    , m_output(output)
    , m_record(record)
    , m_input(input)
    , m_exchange(port.transport(), output)
    , m_recordPath(recordPath)
    , m_report(output, port.name(), recordPath)
    , m_given(record.given())
    , m_held(record.held())
{
}

// next may lie beyond last, which means that nothing is left to give.
void Commissioning::setRange(int next, int last)
{
    m_next = next;
    m_last = last;
}

// The code is what the set frame carries; the settings derived from it are where the device should
// answer afterwards.
void Commissioning::setTarget(const QString &code)
{
    m_code = code;
    m_target = BaudTable::settingsFor(code).value_or(QString());
}

int Commissioning::run()
{
    // Ends before anything is sent, as when a resumed record has already used the last address.
    if (m_next > m_last) {
        m_stop = Stop::LastGiven;
        return finish();
    }
    const QString start = tr("commissioning on %1: addresses %2 to %3, each at %4; record %5");
    m_output.progress(
        start.arg(m_port.name(), AddressList::text(m_next), AddressList::text(m_last), m_target, m_recordPath));
    while (m_stop == Stop::None) {
        const auto found = waitForDevice();
        // Nothing found means that stopping() has set m_stop, so finish() knows the reason.
        if (!found)
            break;
        m_output.progress(tr("found at %1: %2").arg(found->line, Command::readingText(found->reading)));
        // A device done already (say, still on the line when a run was resumed) is not
        // given a second address; unless fresh devices come with these very values.
        const QString key
            = CommissionRecord::heldKey(AddressList::text(found->reading.address), found->reading.settings);
        // Example: with 05 given at a target of 19200, a device answering as 05 at 19200 is one
        // already done. But if fresh devices come as 01 at the target speed, 01 is both given and
        // held, and the device counts as fresh.
        if (found->reading.settings == m_target && m_given.contains(found->reading.address) && !m_held.contains(key)) {
            const QString done = tr("this device already has address %1 from the record; connect the next device");
            m_output.progress(done.arg(AddressList::text(found->reading.address)));
            if (!waitUntilGone({{found->line, found->reading}}))
                break;
            continue;
        }
        QList<Trace> traces;
        // The break for End leaves only the switch; the check of m_stop after it leaves the loop.
        switch (ask()) {
        case Answer::End: break;
        case Answer::Skip:
            skipDevice(*found);
            traces = {{found->line, found->reading}};
            break;
        case Answer::Yes: traces = setDevice(*found); break;
        }
        // Also ends the run right after the last address or a failed record, without waiting for
        // that device to be unplugged.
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
    // Allows one message about garbled replies per wait, not one per poll.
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
            // Only a garbled reply earns a pause; after silence the next speed is tried at once.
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
    // Two traces can share one line, so each line is polled just once per round and its reply
    // compared with every trace. With no traces there is nothing to poll, and the device counts as
    // gone straight away.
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
            // A garbled reply may still come from the old device, so it counts as present.
            there = there || garbled;
            for (const Trace &trace : traces) {
                // A trace without a reading matches any readable reply at its line. Otherwise the
                // values decide: after a device was set to 05, a reply from 01 at the same line
                // means that another one is connected.
                if (reading && trace.line == line && (!trace.reading || same(*trace.reading, *reading)))
                    there = true;
            }
        }
        // Looks once more after the last poll: a port lost during it gives silence too, which must
        // not pass for a device unplugged.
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
    // Without a reading input there is nobody to ask, and each device found is set.
    if (!m_input.reads())
        return Answer::Yes;
    m_output.progress(
        tr("give it address %1, %2? y: yes, Enter: skip, q: end").arg(AddressList::text(m_next), m_target));
    for (;;) {
        // Checked directly rather than through stopping(), which drops lines typed at a terminal;
        // here such a line is the answer.
        if (OperatorInput::interrupted()) {
            m_stop = Stop::Interrupted;
            return Answer::End;
        }
        if (const auto line = m_input.take()) {
            const QString answer = line->trimmed().toLower();
            if (answer == u"y" || answer == u"yes")
                return Answer::Yes;
            // Spaces alone count as a bare Enter, since the line was trimmed.
            if (answer.isEmpty())
                return Answer::Skip;
            if (answer == u"q") {
                m_stop = Stop::Quit;
                return Answer::End;
            }
            m_output.progress(tr("y sets it, Enter skips it, q ends"));
            // Goes on without idling, so a further line that is already waiting is taken at once.
            continue;
        }
        // Comes after take(), so a last line that arrived together with the end of input is still
        // used as an answer.
        if (m_input.ended()) {
            m_stop = Stop::EndOfInput;
            return Answer::End;
        }
        idle(TickMs);
    }
}

std::optional<Reply::Reading> Commissioning::poll(const QString &line, bool *garbled)
{
    // Set anew for each poll, because the poll before may have left the port at another speed.
    m_port.setSettings(line);
    const LineExchange::Answer answer = m_exchange.exchange(Frame::readFrame(), ScanCommand::LimitMs);
    // Three results: a reading, silence, or bytes that make no valid reply. Only the last is
    // garbled; silence returns nothing and leaves the flag false.
    auto reading = LineExchange::reading(answer);
    *garbled = !reading && !answer.silent();
    if (*garbled)
        sayGarbled(line, answer);
    return reading;
}

// The echo is the tool's own request: what came after it is shown, unless it came back
// altered, which is the collision itself.
void Commissioning::sayGarbled(const QString &line, const LineExchange::Answer &answer)
{
    const QByteArray reply = answer.heard.echo == Heard::Echo::Altered ? answer.bytes : answer.heard.afterEcho();
    if (m_garbleSaid)
        return;
    // Stays set until the next wait begins, so a garbled reply in setDevice() goes unmentioned if
    // waitForDevice() has already reported one.
    m_garbleSaid = true;
    m_output.progress(
        tr("more than one device on the line? At %1 the reply %2 is no 7316 reply").arg(line, CliOutput::dump(reply)));
}

bool Commissioning::pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (stopping())
            return false;
        // Waits in short slices so that a stop is noticed early; the last slice is cut to the time
        // left.
        idle(int(std::min<qint64>(TickMs, ms - clock.elapsed())));
    }
    return !stopping();
}

// Looked at between requests only, so a device being set is always confirmed and
// recorded before the loop ends.
bool Commissioning::stopping()
{
    // The first reason found stays: a later one does not replace it.
    if (m_stop != Stop::None)
        return true;
    // The order gives the precedence when several apply at once: a lost port, an interrupt, a
    // typed q, the end of input. peek() leaves the line where it is, so a script's answer is still
    // there for ask().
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

// The set frame goes out only once the record holds a row for it; the outcome row
// follows. A record that cannot be written ends the run before another device is
// touched.
QList<Commissioning::Trace> Commissioning::setDevice(const Found &found)
{
    // Kept apart from m_next, which may move on before this method ends.
    const int address = m_next;
    CommissionReport::Device device{
        QDateTime::currentDateTime(), found.line, found.reading, {address, m_code, m_target}, {}};
    if (!m_record.append(m_report.aheadRow(device))) {
        m_stop = Stop::RecordFailed;
        m_report.aheadNotWritten(device, m_record.errorText());
        // The device still has its old values, but with m_stop set run() ends before it waits on
        // this trace.
        return {{found.line, found.reading}};
    }
    // Mirrors what CommissionRecord::read() does for each set row, so run() recognises fresh
    // devices by the same values whether or not the run was resumed.
    m_held.insert(CommissionRecord::heldKey(AddressList::text(found.reading.address), found.reading.settings));
    // The set frame has to go out at the settings the device was found at, as it does not listen
    // at the target yet.
    m_port.setSettings(found.line);
    device.set = m_exchange.setAndConfirm(address, m_code, SetCommand::LimitMs);
    using Outcome = LineExchange::SetResult::Outcome;
    QString answeredAt = m_target;
    bool silentAtBoth = false;
    // Asked only if the old line differs from the target; if they are the same, the silence there
    // is already known.
    if (device.set.outcome == Outcome::NoReply && m_port.isOpen() && found.line != m_target) {
        // A device that ignored the set still answers where it was found.
        bool garbled = false;
        if (const auto reading = poll(found.line, &garbled)) {
            // Silence turns into a mismatch with a reading. Example: a device found as 01 at 9600
            // and asked to be 05 at 19200 is silent at 19200 but still answers as 01 at 9600, so
            // 05 stays free.
            device.set.outcome = Outcome::Mismatch;
            device.set.reading = reading;
            answeredAt = found.line;
        } else {
            // Garbled bytes are not silence: something is still on the line.
            silentAtBoth = !garbled;
        }
    }
    // Read only now, as the second poll may have changed the outcome.
    const Outcome outcome = device.set.outcome;
    if (outcome == Outcome::NotAReply)
        sayGarbled(m_target, device.set.reply);
    // Unless it reports another address, or what it held before where it was found
    // (the set ignored), the device may hold this one.
    const auto &got = device.set.reading;
    // Needed where the address asked for equals the old one. Example: 01 at 9600, asked to be 01
    // at 19200, answers unchanged at 9600; the address matches, yet the set was ignored.
    const bool ignored = got && answeredAt == found.line && same(*got, found.reading);
    // Without a reading the address counts as used: giving up a free address costs less than
    // giving one twice.
    const bool used = outcome == Outcome::Confirmed || !got || (got->address == address && !ignored);
    const bool written = m_record.append(m_report.row(device));
    m_report.deviceSet(device, used, written, m_record.errorText());

    // A failed record comes before a lost port when both happen, and either keeps LastGiven from
    // being set below.
    if (!written)
        m_stop = Stop::RecordFailed;
    else if (!m_port.isOpen())
        m_stop = Stop::PortLost;
    if (used) {
        m_given.insert(address);
        if (address == m_last && m_stop == Stop::None)
            m_stop = Stop::LastGiven;
        // Moves on even when a fault ends the run, so the summary names an address not yet used.
        // Past the last address it becomes last + 1, which finish() reports as no next address.
        ++m_next;
    }
    switch (outcome) {
    case Outcome::Confirmed:
    case Outcome::Mismatch: return {{answeredAt, device.set.reading}};
    // An unreadable reply leaves open which values the device has, so it is looked for at its old
    // place with its old values and at the target with any.
    case Outcome::NotAReply: return {{found.line, found.reading}, {m_target, std::nullopt}};
    case Outcome::NoReply: break;
    }
    // The line has just been seen without it at both places: waiting for it to leave
    // would take the next fresh device, alike in all, for it and wait for ever.
    if (silentAtBoth)
        return {};
    // Reached when the old line was garbled, the port was lost, or both lines are the same; the
    // device may then answer with its old values or with those asked for.
    return {{found.line, found.reading}, {m_target, device.asked}};
}

// Leaves m_next and the record alone, so the same address is offered to the next device.
void Commissioning::skipDevice(const Found &found)
{
    m_report.deviceSkipped(found.line, found.reading);
}

int Commissioning::finish()
{
    QString ended;
    QString key;
    std::optional<CliOutput::Error> error;
    // ended is translated for the operator, while key is the same in every language. Only a lost
    // port and a failed record set an error; after an interrupt or a q the exit status depends on
    // whether there were mismatches.
    switch (m_stop) {
    case Stop::None:
    case Stop::LastGiven:
        ended = tr("the last address is given");
        key = QStringLiteral("last address given");
        break;
    case Stop::Interrupted:
        ended = interruptText();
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
        // Said before the summary, which stays the last output of the run.
        m_output.progress(m_port.lostMessage());
        ended = tr("the port was lost");
        key = QStringLiteral("port lost");
        error = CliOutput::Error::PortLost;
        break;
    case Stop::RecordFailed:
        ended = tr("the record could not be written");
        key = QStringLiteral("record not written");
        error = CliOutput::Error::RecordNotWritten;
        break;
    }
    // A next address is passed on only while it lies within the range.
    const int status
        = m_report.summary(error, ended, key, m_next <= m_last ? std::optional<int>(m_next) : std::nullopt);
    OperatorInput::runEnded();
    return status;
}

QString Commissioning::interruptText()
{
    using I = OperatorInput::Interrupt;
    // None shares the text for Ctrl-C, so there is always a reason to print.
    switch (OperatorInput::interruption()) {
    case I::None:
    case I::CtrlC: break;
    case I::CtrlBreak: return tr("stopped by Ctrl-Break");
    case I::Terminate: return tr("stopped by SIGTERM");
    case I::HangUp: return tr("stopped by SIGHUP: the terminal went away");
    case I::ConsoleClosed: return tr("stopped: the console was closed");
    }
    return tr("stopped by Ctrl-C");
}
