#pragma once

#include <QFileSystemWatcher>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

// One window per user and display, and further ones on request: the first start on a
// display holds a lock file in a folder of the user's and that display's own, in the
// temporary folder, and watches the folder; a later plain start leaves a request there,
// which the first answers by bringing its window to the front, and ends. A window asked
// for as a new one holds the next free place's lock instead, and opens a step down and
// to the right of the place before it, so that it covers none of the others. QtCore
// only: the window loads Qt's network library only for a network port, so no local
// socket serves this.
class SingleWindow : public QObject
{
    Q_OBJECT

public:
    // display: the display's key (DisplayKey).
    explicit SingleWindow(const QString &display);

    // True when a running copy took the request and raised its window: this start
    // ends. False when this is the first (it then holds the first place), or when the
    // running copy does not answer in time (this start takes a free place beside it).
    bool handOver();
    // Takes the first free place, the first window's too when none holds it, without a
    // word to the windows open.
    void takeFreePlace();
    // Puts the window at its place, before it is shown: the first place leaves it where
    // the layout has it.
    void place(QWidget *window) const;
    // Brings this window to the front at each later plain start, when it holds the
    // first place. place() and serve() come after handOver() or takeFreePlace().
    void serve(QWidget *window);

private:
    // Takes the place when no live window holds it; false when one does.
    bool tryPlace(int place);
    void answer();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    int m_place = 0;
    QFileSystemWatcher m_watcher;
    QPointer<QWidget> m_window;
};
