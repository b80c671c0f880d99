#include "LateWindowIcon.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
// A window that is never exposed (on another workspace) still gets its icon.
constexpr int UnexposedLimitMs = 1000;
}

LateWindowIcon::LateWindowIcon(QObject *parent, const QString &directory)
    : QObject(parent)
    , m_directory(directory)
{
}

void LateWindowIcon::install(QWidget *window, const QString &directory)
{
    auto *late = new LateWindowIcon(window, directory);
    // The platform window must exist before its first expose can be seen.
    window->winId();
    window->windowHandle()->installEventFilter(late);
    QTimer::singleShot(UnexposedLimitMs, late, &LateWindowIcon::apply);
}

// The window draws itself while it handles its first Expose; the icon comes right after.
bool LateWindowIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
        watched->removeEventFilter(this);
        QMetaObject::invokeMethod(this, &LateWindowIcon::apply, Qt::QueuedConnection);
    }
    return false;
}

void LateWindowIcon::apply()
{
    if (m_applied)
        return;
    m_applied = true;
    QIcon icon;
    for (const QFileInfo &png : QDir(m_directory).entryInfoList())
        icon.addFile(png.filePath());
    QApplication::setWindowIcon(icon);
}
