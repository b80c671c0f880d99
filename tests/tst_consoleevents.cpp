#include "OperatorInput.h"

#include <QTest>

#ifdef Q_OS_WIN
#include <chrono>
#include <future>
#include <windows.h>
#endif

// The CLI's console handler, called as Windows calls it: Wine hands Ctrl-C to a
// console's programs (tst_wincom shows that through a real console) but ends them on
// Ctrl-Break or a closing console without calling any handler.
class TestConsoleEvents : public QObject
{
    Q_OBJECT

private slots:
    void eventsAskTheRunToStop();
};

// One run of events, in the order a process can meet them: what each asks is kept.
void TestConsoleEvents::eventsAskTheRunToStop()
{
#ifdef Q_OS_WIN
    using I = OperatorInput::Interrupt;
    QCOMPARE(OperatorInput::interruption(), I::None);
    QCOMPARE(OperatorInput::consoleEvent(CTRL_BREAK_EVENT), TRUE);
    QCOMPARE(OperatorInput::interruption(), I::CtrlBreak);
    QCOMPARE(OperatorInput::consoleEvent(CTRL_C_EVENT), TRUE);
    QCOMPARE(OperatorInput::interruption(), I::CtrlC);
    // The second Ctrl-C is left to Windows' own handler, which ends the program.
    QCOMPARE(OperatorInput::consoleEvent(CTRL_C_EVENT), FALSE);

    // Windows ends the program once the handler of a closing console returns: it returns
    // only after the run has said its last.
    auto closing = std::async(std::launch::async, [] { return OperatorInput::consoleEvent(CTRL_CLOSE_EVENT); });
    QTRY_COMPARE(OperatorInput::interruption(), I::ConsoleClosed);
    QCOMPARE(closing.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    OperatorInput::runEnded();
    QCOMPARE(closing.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    QCOMPARE(closing.get(), TRUE);
#else
    QSKIP("a Windows console's handler");
#endif
}

QTEST_GUILESS_MAIN(TestConsoleEvents)
#include "tst_consoleevents.moc"
