#include "XServer.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

#include <sys/prctl.h>

#include <csignal>

namespace {
// Xvfb starts in well under a second; a machine with every core busy may take longer.
constexpr int StartLimitMs = 20'000;
}

XServer::~XServer()
{
    if (m_xvfb.state() == QProcess::NotRunning)
        return;
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(5000))
        m_xvfb.kill();
}

QString XServer::start()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    m_xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xvfb.isEmpty() || m_xwininfo.isEmpty())
        return QStringLiteral("Xvfb and xwininfo are needed (Debian's xvfb and x11-utils)");
    // A test that crashes or is killed leaves no server behind: it ends with its parent.
    m_xvfb.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -displayfd: the server picks a free number and writes it once it takes clients.
    m_xvfb.start(xvfb,
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
    const QDeadlineTimer limit(StartLimitMs);
    QByteArray said;
    while (!said.contains('\n') && m_xvfb.waitForReadyRead(int(std::max<qint64>(limit.remainingTime(), 1))))
        said += m_xvfb.readAllStandardOutput();
    bool isNumber = false;
    m_number = said.trimmed().toInt(&isNumber);
    if (!isNumber)
        return QStringLiteral("Xvfb did not start: %1").arg(QString::fromLocal8Bit(m_xvfb.readAllStandardError()));
    return {};
}

QList<QRect> XServer::windowsTitled(const QString &title) const
{
    QProcess xwininfo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(m_number));
    xwininfo.setProcessEnvironment(environment);
    xwininfo.start(m_xwininfo, {QStringLiteral("-root"), QStringLiteral("-children")});
    xwininfo.waitForFinished();
    // A child's line: 0x400006 "TITLE": ("param7316" "7316")  577x492+181+193  +181+193
    const QString pattern = QStringLiteral("^\\s*0x[0-9a-f]+ \"%1\":.*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)\\s");
    const QRegularExpression line(pattern.arg(QRegularExpression::escape(title)));
    QList<QRect> places;
    for (const QString &text : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            places.append(QRect(match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                match.captured(2).toInt()));
    }
    std::sort(places.begin(), places.end(), [](QRect a, QRect b) { return a.y() < b.y(); });
    return places;
}
