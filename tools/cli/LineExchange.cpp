#include "LineExchange.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "CliOutput.h"
#include "Frame.h"
#include "LineSettings.h"
#include "Transport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

LineExchange::LineExchange(Transport &port, const CliOutput &output)
    : m_port(port)
    , m_output(output)
{
}

std::optional<Reply::Reading> LineExchange::reading(const Answer &answer)
{
    if (answer.heard.echo == Heard::Echo::Altered || answer.heard.reply.size() != ReplyLength)
        return std::nullopt;
    return Reply::decode(answer.heard.reply);
}

// A character is a start bit, the data bits, the parity bit if any and the stop bits;
// counted in half bits for one and a half stop bits, the quiet time rounded up to the
// nanosecond.
std::chrono::nanoseconds LineExchange::quietTime(const LineSettings &settings)
{
    const qint64 stopHalves = settings.stopBits == LineSettings::StopBits::One ? 2
        : settings.stopBits == LineSettings::StopBits::OneAndHalf              ? 3
                                                                               : 4;
    const qint64 wholeBits = 1 + settings.dataBits + (settings.parity == LineSettings::Parity::None ? 0 : 1);
    const qint64 halves = 2 * wholeBits + stopHalves;
    const qint64 halvesPerSecond = 2 * qint64(settings.baud);
    constexpr qint64 NsPerSecond = 1'000'000'000;
    return std::chrono::nanoseconds((QuietCharacters * halves * NsPerSecond + halvesPerSecond - 1) / halvesPerSecond);
}

LineExchange::Answer LineExchange::exchange(const QByteArray &frame, int deviceLimitMs)
{
    const int limitMs = deviceLimitMs + m_port.linkDelayMs();
    m_port.discardInput();
    m_output.sent(frame);
    m_port.write(frame);

    Answer answer;
    bool ended = false;
    QDeadlineTimer deadline(limitMs, Qt::PreciseTimer);
    // Each pass waits in an event loop that the limit, a lost port or a whole reply
    // quits, and the deadline is checked after it. A flag set by an event is not
    // enough: on Windows, processEvents(WaitForMoreEvents) delivers a precise timer's
    // event at the start of its next call and then blocks for more events, so a loop
    // that only tests the flag between calls never ends when the line stays silent.
    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    QObject::connect(&m_port, &Transport::lost, &wait, [&] {
        ended = true;
        wait.quit();
    });
    QObject::connect(&m_port, &Transport::readyRead, &wait, [&] {
        answer.bytes += m_port.readAll();
        const qsizetype echoed = answer.heard.echoed.size();
        answer.heard = Heard::of(answer.bytes, frame);
        // The line heard the request: the device answers only after its last byte.
        if (answer.heard.echoed.size() > echoed)
            deadline.setRemainingTime(limitMs, Qt::PreciseTimer);
        if (answer.heard.reply.size() >= ReplyLength)
            wait.quit();
    });
    while (!ended && answer.heard.reply.size() < ReplyLength && !deadline.hasExpired()) {
        // The timer runs to the deadline, rounded up to its milliseconds: a pass never
        // waits without one.
        limit.start(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
        wait.exec();
    }
    // At the higher speeds the quiet time is a fraction of the millisecond that timers
    // count in. So the wait sleeps it out, the port's driver keeping what comes meanwhile,
    // then takes that in: a byte that came joins the reply and the quiet time starts again.
    const std::chrono::nanoseconds quiet = quietTime(m_port.lineSettings());
    for (qsizetype taken = 0; !ended && !deadline.hasExpired() && answer.bytes.size() != taken;) {
        taken = answer.bytes.size();
        std::this_thread::sleep_for(std::min(quiet, deadline.remainingTimeAsDuration()));
        QCoreApplication::processEvents();
    }
    m_output.received(answer.bytes);
    m_output.takenOut(answer.heard);
    // Said where skipping them gave a reading; otherwise what came is shown whole.
    if (!answer.heard.idle.isEmpty() && !m_idleSaid && reading(answer)) {
        m_idleSaid = true;
        const QString hint = tr("%1 came before the reply and was skipped: the bus reads as an idle line there; "
                                "check its bias and termination");
        m_output.progress(hint.arg(CliOutput::hex(answer.heard.idle)));
    }
    return answer;
}

// The device answers a set frame at its old speed and talks at the new one after it:
// the read-back goes out at the new speed.
LineExchange::SetResult LineExchange::setAndConfirm(int address, const QString &code, int limitMs)
{
    SetResult result;
    // The caller has checked the code; an unknown one leaves the port's settings alone.
    result.target = BaudTable::settingsFor(code).value_or(m_port.lineSettings().toString());
    result.answer = exchange(Frame::setFrame(AddressList::text(address), code), limitMs).bytes;
    m_port.setLineSettings(LineSettings::parse(result.target).value_or(m_port.lineSettings()));
    result.reply = exchange(Frame::readFrame(), limitMs);
    result.reading = reading(result.reply);
    using Outcome = SetResult::Outcome;
    if (!result.reading)
        result.outcome = result.reply.silent() ? Outcome::NoReply : Outcome::NotAReply;
    else if (result.reading->address != address || result.reading->code != code)
        result.outcome = Outcome::Mismatch;
    else
        result.outcome = Outcome::Confirmed;
    return result;
}
