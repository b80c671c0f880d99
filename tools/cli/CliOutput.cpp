/*
 * Writes what a run reports, as text or as JSON, and turns its outcome into the exit status. Final
 * results go through deliver: finish brings a success, fail an error whose code and status come
 * from the ErrorNames table, and usage goes by way of fail. The m_json flag decides between the
 * two forms, while m_verbose lets the frame traces through to standard error. The command, port
 * and device are set beforehand and join each JSON result that deliver writes.
 */
#include "CliOutput.h"

#include "Heard.h"
#include "Hex.h"

#include <QJsonDocument>

#include <cstdio>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// The one place where the CLI writes. A Windows console takes the text as UTF-16,
// whatever its code page; everything else (a pipe, a file, a terminal on Linux) gets
// UTF-8, so that --json is UTF-8 everywhere.
void print(FILE *stream, const QString &text)
{
#ifdef Q_OS_WIN
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a pipe or a file, which then takes the UTF-8 path below.
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        const QString line = text + u'\n';
        // WriteConsoleW bypasses the stdio buffer, so what is still in it has to go out first to
        // keep the order.
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, line.utf16(), DWORD(line.size()), &written, nullptr);
        return;
    }
#endif
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    // Flushed line by line, so that a reader at the other end of a pipe sees progress as it
    // happens.
    std::fflush(stream);
}

// The "status" field of a JSON result, by exit status.
const char *const StatusNames[] = {"ok", "no reply", "usage", "port error"};

// One row ties an error to the code that scripts read in JSON and to the exit status it ends with.
struct ErrorName
{
    CliOutput::Error error;
    const char *code;
    CliOutput::Status status;
};

using E = CliOutput::Error;
// Many errors share a status, and the code tells them apart: RecordExists and RecordInUse both end
// with Usage, but as "record-exists" and "record-in-use". A new error needs a row here. The Usage
// row has to stay first, as nameOf falls back on it.
const ErrorName ErrorNames[] = {
    {E::Usage, "usage", CliOutput::Usage},
    {E::RecordExists, "record-exists", CliOutput::Usage},
    {E::NotARecord, "not-a-record", CliOutput::Usage},
    {E::RecordUnreadable, "record-unreadable", CliOutput::Usage},
    {E::RecordUnwritable, "record-unwritable", CliOutput::Usage},
    {E::RecordNotWritten, "record-not-written", CliOutput::Usage},
    {E::RecordInUse, "record-in-use", CliOutput::Usage},
    {E::SettingsUnusable, "settings-unusable", CliOutput::Usage},
    {E::NoReply, "no-reply", CliOutput::NoReply},
    {E::NotAReply, "not-a-reply", CliOutput::NoReply},
    {E::SeveralReplies, "several-replies", CliOutput::NoReply},
    {E::EchoAltered, "echo-altered", CliOutput::NoReply},
    {E::TelnetServer, "telnet-server", CliOutput::PortError},
    {E::SpeedKept, "speed-kept", CliOutput::NoReply},
    {E::Mismatch, "mismatch", CliOutput::NoReply},
    {E::NoDevice, "no-device", CliOutput::PortError},
    {E::NoPermission, "no-permission", CliOutput::PortError},
    {E::PortInUse, "port-in-use", CliOutput::PortError},
    {E::NotSerial, "not-serial", CliOutput::PortError},
    {E::NoUart, "no-uart", CliOutput::PortError},
    {E::OpenFailed, "open-failed", CliOutput::PortError},
    {E::BadAddress, "bad-address", CliOutput::PortError},
    {E::ConnectionRefused, "connection-refused", CliOutput::PortError},
    {E::UnknownHost, "unknown-host", CliOutput::PortError},
    {E::Unreachable, "unreachable", CliOutput::PortError},
    {E::TimedOut, "timed-out", CliOutput::PortError},
    {E::ConnectionClosed, "connection-closed", CliOutput::PortError},
    {E::NoNetworkModule, "no-network-module", CliOutput::PortError},
    {E::PortLost, "port-lost", CliOutput::PortError},
};

// An error without a row is reported as the first one, "usage". The reference is to the static
// table, so it stays valid.
const ErrorName &nameOf(CliOutput::Error error)
{
    for (const ErrorName &name : ErrorNames) {
        if (name.error == error)
            return name;
    }
    return ErrorNames[0];
}
}

void CliOutput::setPort(const QString &name, const QString &device)
{
    m_port = name;
    m_device = device;
}

CliOutput::Status CliOutput::statusOf(Error error)
{
    return nameOf(error).status;
}

// The object is a copy, so the common fields can be added without touching the caller's. As text,
// success goes to standard output and anything else to standard error; as JSON, both go to
// standard output, where a script reads one result whatever the outcome.
int CliOutput::deliver(int status, const QString &text, QJsonObject object) const
{
    if (!m_json) {
        print(status == Done ? stdout : stderr, text);
        return status;
    }
    object.insert(QStringLiteral("command"), m_command);
    // The status is the index into StatusNames, so the order of those names has to match the
    // values of CliOutput::Status.
    object.insert(QStringLiteral("status"), QLatin1String(StatusNames[status]));
    if (!m_port.isEmpty())
        object.insert(QStringLiteral("port"), m_port);
    if (!m_device.isEmpty())
        object.insert(QStringLiteral("device"), m_device);
    // A caller's own message wins over the text, while command and status above replace fields of
    // the same name.
    if (!object.contains(QStringLiteral("message")))
        object.insert(QStringLiteral("message"), text);
    print(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    return status;
}

int CliOutput::finish(const QString &text, QJsonObject result) const
{
    return deliver(Done, text, std::move(result));
}

int CliOutput::fail(Error error, const QString &text, QJsonObject result) const
{
    // The code is seen in JSON only; deliver drops the object when it writes text.
    result.insert(QStringLiteral("error"), QLatin1String(nameOf(error).code));
    return deliver(statusOf(error), text, std::move(result));
}

// In JSON the message is the reason alone: a script shows it in a context of its own.
int CliOutput::usage(const QString &text, Error error) const
{
    if (m_json)
        return fail(error, text);
    QString shown = QStringLiteral("param7316-cli: %1").arg(text);
    // The hint to --help goes with the general error only. One with a code of its own, such as a
    // record that exists already, is not about how the command line was written.
    if (error == Error::Usage)
        shown += u'\n' + tr("Try param7316-cli --help for the commands and options.");
    return fail(error, shown);
}

// Ignores m_json: the help and the version stay plain text even beside --json.
int CliOutput::plain(const QString &text) const
{
    print(stdout, text);
    return Done;
}

// Written as it is given, without the command, status or port that deliver adds, and with no
// effect on the exit status. In text mode it writes nothing; line is its counterpart there, so a
// caller can call both and have one of them show.
void CliOutput::object(const QJsonObject &object) const
{
    if (m_json)
        print(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void CliOutput::line(const QString &text) const
{
    if (!m_json)
        print(stdout, text);
}

// Standard error in both modes, so that standard output holds results alone.
void CliOutput::progress(const QString &text) const
{
    print(stderr, text);
}

void CliOutput::sent(const QByteArray &frame) const
{
    if (m_verbose)
        print(stderr, tr("sent %1").arg(hex(frame)));
}

void CliOutput::received(const QByteArray &reply) const
{
    if (m_verbose)
        print(stderr, reply.isEmpty() ? tr("received nothing") : tr("received %1").arg(hex(reply)));
}

// An altered echo and one taken out exclude each other, so at most one of the two is shown. Idle
// bytes are reported separately and may follow either.
void CliOutput::takenOut(const Heard &heard) const
{
    if (!m_verbose)
        return;
    if (heard.echo == Heard::Echo::Altered)
        print(stderr, tr("the request came back altered: %1").arg(hex(heard.echoed)));
    else if (!heard.echoed.isEmpty())
        print(stderr, tr("taken out, the line's echo of the request: %1").arg(hex(heard.echoed)));
    if (!heard.idle.isEmpty())
        print(stderr, tr("skipped, idle-line bytes before the reply: %1").arg(hex(heard.idle)));
}

QString CliOutput::hex(const QByteArray &bytes)
{
    return Hex::text(bytes);
}

// Up to DumpLimit bytes are shown whole. One byte more and the first DumpLimit appear, followed by
// the full count, which tr puts in for %n before arg fills in the hex.
QString CliOutput::dump(const QByteArray &bytes)
{
    if (bytes.size() <= DumpLimit)
        return hex(bytes);
    return tr("%1 ... (%n bytes in all)", "the first bytes in hex, then the count", int(bytes.size()))
        .arg(hex(bytes.left(DumpLimit)));
}
