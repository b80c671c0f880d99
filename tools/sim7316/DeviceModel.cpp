#include "DeviceModel.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "Frame.h"
#include "Hex.h"
#include "Reply.h"

#include <algorithm>
#include <utility>

namespace {
constexpr char GarbledAddress = 0x1A;
// With devices: how long a device stays after the read that follows its set.
constexpr auto LeaveAfter = std::chrono::milliseconds(300);
// An altered echo: the byte after each start marker comes back with this bit flipped,
// so that it still reads as the request heard back (">GFTI)<" for ">FFTI)<").
constexpr char CollisionBit = 0x01;

int baudOf(char code)
{
    return BaudTable::rateFor(QString(QChar(code))).value_or(-1);
}
}

DeviceModel::DeviceModel(const SimOptions &options)
    : m_options(options)
    , m_address(options.address)
    , m_code(options.baudCode)
    , m_lineCode(options.baudCode)
{
}

void DeviceModel::start(Clock::time_point now)
{
    if (m_options.devices == 0)
        return;
    m_present = false;
    changeDevice(now);
}

bool DeviceModel::playsFaults() const
{
    return m_options.faulty == 0 || m_options.faulty == m_device;
}

// The device on the line leaves, or the next factory-fresh one is connected.
void DeviceModel::changeDevice(Clock::time_point now)
{
    m_change.reset();
    if (m_present) {
        m_present = false;
        m_writes.clear();
        log({}, QStringLiteral("device %1 of %2 left the line").arg(m_device).arg(m_options.devices));
        if (m_device == m_options.devices)
            return;
        ++m_device;
        m_change = now + std::chrono::milliseconds(m_options.swapMs);
        return;
    }
    m_present = true;
    m_setHeard = false;
    m_address = m_options.address;
    m_code = m_options.baudCode;
    // Its speed, handed out by the takeDue() that brought it.
    m_writes.push_back({now, {}, m_options.baudCode});
    log({},
        QStringLiteral("device %1 of %2 on the line, address %3, speed %4")
            .arg(m_device)
            .arg(m_options.devices)
            .arg(AddressList::text(m_address))
            .arg(baudOf(m_code)));
}

void DeviceModel::receive(const QByteArray &bytes, std::optional<int> hostBaud, Clock::time_point now)
{
    // The device answers once the echo of what it heard is out.
    const Clock::time_point heard = echo(bytes, now);
    const QList<RequestParser::Request> requests = m_parser.feed(bytes);
    const QByteArray noise = m_parser.takeSkipped();
    if (!noise.isEmpty())
        log(noise, QStringLiteral("ignored (no valid frame)"));
    for (const RequestParser::Request &request : requests)
        answer(request, hostBaud, heard);
}

// The line hears every byte the host sends, at whatever speed and whether a device
// hears it or not, and gives it back at once; in pieces, each MS after the one before.
DeviceModel::Clock::time_point DeviceModel::echo(const QByteArray &bytes, Clock::time_point now)
{
    if (!m_options.echo || bytes.isEmpty())
        return now;
    QByteArray heard = bytes;
    if (m_options.alteredEcho) {
        for (char &byte : heard) {
            if (std::exchange(m_alterNext, false))
                byte = char(byte ^ CollisionBit);
            else if (byte == Frame::StartMarker)
                m_alterNext = true;
        }
    }
    const QString what = m_options.alteredEcho ? QStringLiteral("echoed altered") : QStringLiteral("echoed");
    if (m_options.echoSplitMs < 0) {
        log(bytes, what, heard);
        m_echoes.push_back({now, heard});
        return now;
    }
    log(bytes, what + QStringLiteral(", a byte every %1 ms").arg(m_options.echoSplitMs), heard);
    const auto gap = std::chrono::milliseconds(m_options.echoSplitMs);
    auto due = m_lastEchoPiece ? std::max(now, *m_lastEchoPiece + gap) : now;
    for (qsizetype i = 0; i < heard.size(); ++i) {
        if (i > 0)
            due += gap;
        m_echoes.push_back({due, heard.mid(i, 1)});
    }
    m_lastEchoPiece = due;
    return due;
}

// A request made at another speed than the device's would be noise on a real line, so
// it is not heard at all.
void DeviceModel::answer(const RequestParser::Request &request, std::optional<int> hostBaud, Clock::time_point now)
{
    if (!m_present) {
        log(request.frame, QStringLiteral("not heard: no device on the line"));
        return;
    }
    const int ownBaud = baudOf(m_lineCode);
    if (hostBaud && *hostBaud != ownBaud) {
        log(request.frame, QStringLiteral("not heard: host at %1, device at %2").arg(*hostBaud).arg(ownBaud));
        return;
    }
    QString what;
    char codeAfter = 0;
    const bool set = request.kind == RequestParser::Request::Kind::Set;
    const bool faults = playsFaults();
    const bool readBack = m_options.devices > 0 && !set && m_setHeard && !m_change;
    m_setHeard = m_setHeard || set;
    if (set && faults && m_options.refuseSet) {
        what = QStringLiteral("set refused, keeping address %1").arg(AddressList::text(m_address));
    } else if (set) {
        m_address = request.address;
        m_code = request.baudCode;
        codeAfter = m_code;
        what = QStringLiteral("set address %1, speed %2").arg(AddressList::text(m_address)).arg(baudOf(m_code));
    } else {
        what = QStringLiteral("read");
    }
    QByteArray reply = Reply::bytes(m_address, m_code);
    if (faults && m_options.garble)
        reply[0] = GarbledAddress;
    send(request.frame, what, reply, codeAfter, faults, now);
    // The technician reads a device back after setting it, then takes it off the line.
    if (readBack)
        m_change = (m_writes.empty() ? now : m_writes.back().due) + LeaveAfter;
}

void DeviceModel::send(const QByteArray &in, const QString &what, const QByteArray &reply, char codeAfter, bool faults,
    Clock::time_point now)
{
    // A silent set is still taken: the device changes and answers nobody.
    if (faults && (m_options.silent || (m_options.silentAfterSet && m_setHeard))) {
        log(in, what + QStringLiteral(", silent"));
        if (codeAfter)
            m_writes.push_back({now, {}, codeAfter});
        return;
    }
    // An unbiased bus's idle level read as a byte when the device turns the line round.
    QByteArray bytes = reply;
    if (m_options.stray >= 0) {
        bytes.prepend(char(m_options.stray));
        log({}, QStringLiteral("stray byte at the turnaround"), bytes.left(1));
    }
    log(in, what, reply);
    auto due = now + std::chrono::milliseconds(faults ? m_options.delayMs : 0);
    if (!faults || m_options.splitMs < 0) {
        // Due with a whole echo and nothing of the device's before it: one write.
        if (m_writes.empty() && !m_echoes.empty() && m_options.echoSplitMs < 0 && m_echoes.back().due == due) {
            m_echoes.back().bytes += bytes;
            m_echoes.back().codeAfter = codeAfter;
            return;
        }
        m_writes.push_back({due, bytes, codeAfter});
        return;
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const bool last = i + 1 == bytes.size();
        m_writes.push_back({due, bytes.mid(i, 1), last ? codeAfter : char(0)});
        due += std::chrono::milliseconds(m_options.splitMs);
    }
}

QList<DeviceModel::Write> DeviceModel::takeDue(Clock::time_point now)
{
    QList<Write> due;
    // In the order they are due, the echo first of two due together.
    const auto takeWrites = [&] {
        for (;;) {
            const bool echo = !m_echoes.empty() && m_echoes.front().due <= now
                && (m_writes.empty() || m_echoes.front().due <= m_writes.front().due);
            if (!echo && (m_writes.empty() || m_writes.front().due > now))
                return;
            std::deque<Write> &queue = echo ? m_echoes : m_writes;
            due.append(queue.front());
            queue.pop_front();
            if (due.back().codeAfter)
                m_lineCode = due.back().codeAfter;
        }
    };
    takeWrites();
    if (m_change && *m_change <= now) {
        changeDevice(now);
        takeWrites(); // the next device's speed, due at once
    }
    return due;
}

std::optional<DeviceModel::Clock::time_point> DeviceModel::nextDue() const
{
    std::optional<Clock::time_point> next = m_change;
    for (const std::deque<Write> *queue : {&m_writes, &m_echoes}) {
        if (!queue->empty() && (!next || queue->front().due < *next))
            next = queue->front().due;
    }
    return next;
}

QStringList DeviceModel::takeLog()
{
    return std::exchange(m_log, {});
}

QString DeviceModel::entry(const QByteArray &in, const QString &what, const QByteArray &out)
{
    return QStringLiteral("in [%1] %2 out [%3]").arg(Hex::text(in), what, Hex::text(out));
}

void DeviceModel::log(const QByteArray &in, const QString &what, const QByteArray &out)
{
    m_log.append(entry(in, what, out));
}
