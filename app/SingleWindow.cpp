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
// Each further window's step down and to the right: about a title bar's height, so that
// the title of the window before it stays in sight and can be clicked.
constexpr int PlaceStepPx = 30;
const QString RequestName = QStringLiteral("raise");

QString hashed(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

// A folder of this user's own for this display: /tmp is shared by every user, so its
// name comes from the home folder (on Windows the temporary folder is the user's
// already), and the display's key names a folder within.
QString folderFor(const QString &display)
{
    return QDir::tempPath() + QStringLiteral("/param7316-window-") + hashed(QDir::homePath()) + u'/' + hashed(display);
}

// The first place's lock is the one later plain starts ask.
QString lockName(int place)
{
    return place == 0 ? QStringLiteral("window.lock") : QStringLiteral("window-%1.lock").arg(place);
}
}

SingleWindow::SingleWindow(const QString &display)
    : m_folder(folderFor(display))
{
}

bool SingleWindow::handOver()
{
    // A folder that cannot be made leaves the lock unheld: the window opens as ever.
    QDir().mkpath(m_folder);
    if (tryPlace(0))
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    m_lock->getLockInfo(&pid, &host, &application);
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
            takeFreePlace();
            return false;
        }
        QThread::msleep(AnswerPollMs);
    }
    qInfo("param7316: already running (process %lld); its window was brought to the front", pid);
    return true;
}

void SingleWindow::takeFreePlace()
{
    QDir().mkpath(m_folder);
    // Each place held is a live window's, so the search ends at the first free one.
    int place = 0;
    while (!tryPlace(place))
        ++place;
}

bool SingleWindow::tryPlace(int place)
{
    m_place = place;
    m_lock = std::make_unique<QLockFile>(m_folder + u'/' + lockName(place));
    // Only a lock whose process has gone is stale, however long the window has run.
    m_lock->setStaleLockTime(0);
    // A lock that cannot be taken for another reason than a holder (the folder not
    // writable) leaves the place to this window, unheld: the window opens as ever.
    return m_lock->tryLock(0) || m_lock->error() != QLockFile::LockFailedError;
}

void SingleWindow::place(QWidget *window) const
{
    window->setGeometry(window->geometry().translated(m_place * PlaceStepPx, m_place * PlaceStepPx));
}

void SingleWindow::serve(QWidget *window)
{
    if (m_place != 0 || !m_lock->isLocked())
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
