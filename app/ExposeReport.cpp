/*
 * An event filter on the native window reports its first exposed state, then removes itself; it
 * consumes no event.
 */
#include "ExposeReport.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <cstdio>

void ExposeReport::watch(QWidget *window)
{
    if (!qEnvironmentVariableIsSet("PARAM7316_REPORT_EXPOSED"))
        return;
    // The platform window must exist before the first expose can be seen.
    window->winId();
    window->windowHandle()->installEventFilter(new ExposeReport(window));
}

bool ExposeReport::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
        std::fputs("exposed\n", stdout);
        // Output to a pipe is block-buffered; unflushed, the word would arrive too late to time
        // anything.
        std::fflush(stdout);
        watched->removeEventFilter(this);
    }
    return false;
}
