#include "GuestWindow.h"

#include "TestMachine.h"

#include <QDeadlineTimer>
#include <QTest>

namespace {
const QString Window = QStringLiteral(VM_WINDOW_PATH);
}

GuestWindow::GuestWindow(TestMachine &machine)
    : m_machine(machine)
{
}

bool GuestWindow::start()
{
    // The guest's shell keeps the FIFO open for writing on descriptor 3, so that the
    // window never reads its end between two commands.
    const QString start = QStringLiteral("mkfifo /host/tmp/window.in; exec 3<>/host/tmp/window.in; as-user %1 "
                                         "</host/tmp/window.in >/host/tmp/window.out 2>&1 &");
    const TestMachine::Result started = m_machine.run(start.arg(Window));
    return started.status == 0 && command(QStringLiteral("state")).contains(QLatin1String("done state"));
}

void GuestWindow::send(const QString &line)
{
    m_machine.run(QStringLiteral("echo '%1' >&3").arg(line));
}

QString GuestWindow::output()
{
    return m_machine.run(QStringLiteral("cat /host/tmp/window.out")).output;
}

QString GuestWindow::waitFor(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QString all = output();
        const qsizetype at = all.indexOf(text, m_taken);
        if (at >= 0) {
            const qsizetype end = all.indexOf(QLatin1Char('\n'), at);
            QString came = all.mid(m_taken, (end < 0 ? all.size() : end + 1) - m_taken);
            m_taken += came.size();
            return came;
        }
        if (deadline.hasExpired())
            return all.mid(m_taken) + QStringLiteral("(no \"%1\" within %2 ms)").arg(text).arg(timeoutMs);
        QTest::qWait(50);
    }
}

QString GuestWindow::command(const QString &line, int timeoutMs)
{
    send(line);
    return waitFor(QStringLiteral("done ") + line.section(QLatin1Char(' '), 0, 0), timeoutMs);
}
