#include "SingleWindow.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// How long a second start waits for the running copy to raise its window.
constexpr int AnswerLimitMs = 3000;
constexpr int AnswerPollMs = 20;
const QString LockName = QStringLiteral("window.lock");
const QString RequestName = QStringLiteral("raise");

// A folder of this user's own: /tmp is shared by every user, so its name comes from the
// home folder; on Windows the temporary folder is the user's already.
QString folderOfThisUser()
{
    const QByteArray home = QCryptographicHash::hash(QDir::homePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir::tempPath() + QStringLiteral("/param7316-window-") + QString::fromLatin1(home.left(12));
}
}

SingleWindow::SingleWindow()
    : m_folder(folderOfThisUser())
    , m_lock(m_folder + u'/' + LockName)
{
    // Only a lock whose process has gone is stale, however long the window has run.
    m_lock.setStaleLockTime(0);
}

bool SingleWindow::handOver()
{
    // A folder that cannot be made leaves the lock unheld: the window opens as ever.
    QDir().mkpath(m_folder);
    if (m_lock.tryLock(0) || m_lock.error() != QLockFile::LockFailedError)
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    m_lock.getLockInfo(&pid, &host, &application);
    QFile request(m_folder + u'/' + RequestName);
    if (!request.open(QIODevice::WriteOnly))
        return false;
    request.close();
#ifdef Q_OS_WIN
    // Windows lets only the program in front bring a window to the front: this start is,
    // and passes that on to the running copy.
    AllowSetForegroundWindow(DWORD(pid));
#endif
    const QDeadlineTimer limit(AnswerLimitMs);
    while (request.exists()) {
        if (limit.hasExpired()) {
            request.remove();
            qWarning("param7316: the running copy (process %lld) does not answer; this start opens a window of its "
                     "own",
                pid);
            return false;
        }
        QThread::msleep(AnswerPollMs);
    }
    qInfo("param7316: already running (process %lld); its window was brought to the front", pid);
    return true;
}

void SingleWindow::serve(QWidget *window)
{
    if (!m_lock.isLocked())
        return;
    m_window = window;
    m_watcher.addPath(m_folder);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SingleWindow::answer);
    // A start between taking the lock and watching is answered now.
    answer();
}

void SingleWindow::answer()
{
    QFile request(m_folder + u'/' + RequestName);
    if (!request.exists() || !m_window)
        return;
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Taken away only now, so that the other start knows the window is in front.
    request.remove();
    qInfo("param7316: another start asked for this window; it was brought to the front");
}
