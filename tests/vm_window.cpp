#include "Form1.h"
#include "FormDriver.h"
#include "PickList.h"
#include "SerialControl.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

// The window in the test machine, driven by tst_vm one line at a time on standard input,
// as an operator's hands would: each command's outcome, and every message the window
// shows (with when, on the guest's boot clock), go to standard output as lines.
//   port COMn | line SETTINGS | open | read [WAIT_MS] | set NN RATE | setclose NN RATE
//   | state | cpu MS | mem | quit
namespace {
qint64 bootMs()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

qint64 cpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1'000'000;
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// The serial devices this process holds open, each once (the port and its hang-up watch
// may hold one each).
QStringList serialDescriptors()
{
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(QLatin1String("/dev/tty")))
            held << target;
    }
    held.removeDuplicates();
    return held;
}

QString residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return QString::fromLatin1(line.mid(6).simplified().split(' ').value(0));
    return {};
}
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Form1 form(new SerialControl);
    form.setMessageBox([](const QString &text) {
        say(QStringLiteral("message %1 %2").arg(bootMs()).arg(QString(text).replace(QLatin1Char('\n'), u'|')));
    });
    form.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &form, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, got);
        // A command's own waits run the event loop: the next one waits until it is done.
        input.setEnabled(false);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QStringList words = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            const QString command = words.value(0);
            if (command == QLatin1String("port")) {
                FormDriver::pick(form.Combo2, words.value(1));
            } else if (command == QLatin1String("line")) {
                FormDriver::pick(form.Combo1, words.value(1));
            } else if (command == QLatin1String("open")) {
                form.Command1->click();
            } else if (command == QLatin1String("read")) {
                // A wait given is this read's alone; the next one waits as the window does.
                form.setReadWaitMs(words.size() > 1 ? words.value(1).toInt() : Form1::ReadWaitMs);
                say(QStringLiteral("reading %1").arg(bootMs()));
                form.Command4->click();
                say(QStringLiteral("read %1 [%2] [%3] [%4]")
                        .arg(bootMs())
                        .arg(QString::fromLatin1(form.Text1->text().toLatin1().toHex(' ')), form.Text2->text(),
                            form.Text3->text()));
            } else if (command == QLatin1String("set") || command == QLatin1String("setclose")) {
                FormDriver::pick(form.Combo3, words.value(1));
                FormDriver::pick(form.Combo4, words.value(2));
                form.Command2->click();
                // The operator closes the port at once, the set frame still on its way.
                if (command == QLatin1String("setclose"))
                    form.Command1->click();
            } else if (command == QLatin1String("state")) {
                say(QStringLiteral("state %1 [%2]")
                        .arg(FormDriver::portPanel(form), serialDescriptors().join(QLatin1Char(' '))));
            } else if (command == QLatin1String("cpu")) {
                // The event loop alone: QTest::qWait would wake every 10 ms itself.
                const qint64 before = cpuMs();
                QEventLoop idle;
                QTimer::singleShot(words.value(1).toInt(), &idle, &QEventLoop::quit);
                idle.exec();
                say(QStringLiteral("cpu %1").arg(cpuMs() - before));
            } else if (command == QLatin1String("mem")) {
                say(QStringLiteral("mem %1").arg(residentKb()));
            } else if (command == QLatin1String("quit")) {
                QCoreApplication::quit();
            }
            say(QStringLiteral("done %1").arg(command));
        }
        input.setEnabled(true);
    });
    return QApplication::exec();
}
