#include "LineExchange.h"

#include "LineSettings.h"
#include "SerialControl.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <cstdio>

LineExchange::LineExchange(SerialControl &port, bool verbose)
    : m_port(port)
    , m_verbose(verbose)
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
    if (m_verbose)
        std::fprintf(stderr, "sent %s\n", frame.toHex(' ').toUpper().constData());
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
    if (m_verbose)
        std::fprintf(stderr, "received %s\n", reply.isEmpty() ? "nothing" : reply.toHex(' ').toUpper().constData());
    return reply;
}
