#pragma once

#include <QFileSystemWatcher>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

// One window per user: the first start holds a lock file in the user's temporary
// folder and watches it; a later start leaves a request there, which the first answers
// by bringing its window to the front, and ends. QtCore only: the window loads Qt's
// network library only for a network port, so no local socket serves this.
class SingleWindow : public QObject
{
    Q_OBJECT

public:
    SingleWindow();

    // True when a running copy took the request and raised its window: this start
    // ends. False when this is the first (it then holds the lock), or when the running
    // copy does not answer in time (this start opens a window of its own).
    bool handOver();
    // Brings this window to the front at each later start.
    void serve(QWidget *window);

private:
    void answer();

    QString m_folder;
    QLockFile m_lock;
    QFileSystemWatcher m_watcher;
    QPointer<QWidget> m_window;
};
