#include "LineExchange.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "CliOutput.h"
#include "Frame.h"
#include "LineSettings.h"
#include "SerialControl.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>

LineExchange::LineExchange(SerialControl &port, const CliOutput &output)
    : m_port(port)
    , m_output(output)
{
}

// A character is a start bit, the data bits, the parity bit if any and the stop bits.
int LineExchange::quietMs() const
{
    const LineSettings settings = LineSettings::parse(m_port.Settings()).value_or(LineSettings{});
    const double stop = settings.stopBits == LineSettings::StopBits::One ? 1.0
        : settings.stopBits == LineSettings::StopBits::OneAndHalf        ? 1.5
                                                                         : 2.0;
    const double bits = 1 + settings.dataBits + (settings.parity == LineSettings::Parity::None ? 0 : 1) + stop;
    return std::max(1, int(std::ceil(QuietCharacters * bits * 1000.0 / settings.baud)));
}

QByteArray LineExchange::exchange(const QByteArray &frame, int limitMs)
{
    m_port.setInBufferCount(0);
    m_output.sent(frame);
    m_port.Output(frame);

    QByteArray reply;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&m_port, &SerialControl::PortLost, &loop, &QEventLoop::quit);
    const int quietFor = quietMs();
    const QMetaObject::Connection receiving = QObject::connect(&m_port, &SerialControl::OnComm, &loop, [&] {
        if (m_port.CommEvent() != SerialControl::ReceiveEvent)
            return;
        reply += m_port.Input();
        if (reply.size() >= ReplyLength)
            quiet.start(quietFor);
    });
    limit.start(limitMs);
    loop.exec();
    QObject::disconnect(receiving);
    m_output.received(reply);
    return reply;
}

// The device answers a set frame at its old speed and talks at the new one after it:
// the read-back goes out at the new speed.
LineExchange::SetResult LineExchange::setAndConfirm(int address, const QString &code, int limitMs)
{
    SetResult result;
    // The caller has checked the code; an unknown one leaves the port's settings alone.
    result.target = BaudTable::settingsFor(code).value_or(m_port.Settings());
    result.answer = exchange(Frame::setFrame(AddressList::text(address), code), limitMs);
    m_port.setSettings(result.target);
    result.reply = exchange(Frame::readFrame(), limitMs);
    result.reading = Reply::decode(result.reply);
    using Outcome = SetResult::Outcome;
    if (!result.reading)
        result.outcome = result.reply.isEmpty() ? Outcome::NoReply : Outcome::NotAReply;
    else if (result.reading->address != address || result.reading->code != code)
        result.outcome = Outcome::Mismatch;
    else
        result.outcome = Outcome::Confirmed;
    return result;
}
