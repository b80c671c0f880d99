// The window's reception latency and Read turnaround over rfc2217:// through ser2net
// on loopback, each beside the same figure over the pseudo-terminal directly; prints
// one table.
#include "Form1.h"
#include "PtyDevice.h"
#include "Ser2net.h"
#include "SerialControl.h"
#include "SimProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
// Two bytes; a reply counts as arrived once the box holds at least as many characters.
const QByteArray Reply = QByteArray::fromHex("17 33");

// Sorts its own copy of the values and takes the one at p times the count, rounded down and held
// to the last index: of 500 samples, 0.99 takes index 495; of 10, 0.5 takes index 5, the upper of
// the two middle ones. The list must not be empty, since the index would then be -1.
double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size()))));
}

QString ms(double value)
{
    // Three decimals below 10 and one from there on, so 0.1234 prints as 0.123 ms and 1000.26 as
    // 1000.3 ms.
    return QStringLiteral("%1 ms").arg(value, 0, 'f', value < 10 ? 3 : 1);
}

// A window whose COM1 is the given device or URL, opened.
std::unique_ptr<Form1> openWindow(const QString &device)
{
    // Set before the port is opened, and overwritten by each call, so COM1 names the device of the
    // newest window.
    qputenv("PARAM7316_COM1", device.toLocal8Bit());
    auto form = std::make_unique<Form1>(new SerialControl);
    form->setMessageBox([](const QString &text) { std::printf("message: %s\n", qPrintable(text)); });
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        std::printf("the window was not exposed\n");
    form->Command1->click();
    return form;
}

// From the device's write of one reply until it stands in the return-data box, with
// the window idle when it comes.
QList<double> latencies(const QString &port, PtyDevice &device, int count)
{
    const std::unique_ptr<Form1> form = openWindow(port);
    QList<double> samples;
    // A port that is not ready ends the loop early; main sees the short list and reports the row
    // as incomplete.
    for (int i = 0; i < count && form->PortReady; ++i) {
        // Cleared before the signal is connected, so the size test below counts this reply's
        // characters alone and the clearing itself is not heard.
        form->Text1->clear();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QEventLoop loop;
        // The reply may come in pieces, so a change of text ends the loop only when both bytes are
        // in.
        const auto arrived = QObject::connect(form->Text1, &QLineEdit::textChanged, &loop, [&](const QString &text) {
            if (text.size() >= Reply.size())
                loop.quit();
        });
        QElapsedTimer clock;
        clock.start();
        device.write(Reply);
        loop.exec();
        samples << double(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(arrived);
    }
    return samples;
}

// The click returns after the press has been handled, so the clock around it spans the whole Read.
// The flag is only ever lowered: one wrong answer marks the result for good, also across calls
// that share it.
QList<double> turnarounds(const QString &port, int count, bool *decoded)
{
    const std::unique_ptr<Form1> form = openWindow(port);
    QList<double> samples;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        form->Command4->click();
        samples << double(clock.nsecsElapsed()) / 1e6;
        *decoded = *decoded && form->Text2->text() == QStringLiteral("1");
    }
    return samples;
}
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::printf(
        "param7316 network benchmark, Qt %s, platform %s\n", qVersion(), qPrintable(QGuiApplication::platformName()));
    std::printf("\n| figure | over rfc2217 through ser2net | over the pty | target | met |\n|---|---|---|---|---|\n");
    bool all = true;
    // Prints its row at once and folds the verdict into the exit code, so one missed target fails
    // the run.
    const auto row
        = [&](const QString &figure, const QString &network, const QString &pty, const QString &target, bool met) {
              std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(figure), qPrintable(network), qPrintable(pty),
                  qPrintable(target), met ? "yes" : "NO");
              all = all && met;
          };

    // ser2net by default holds what the device sends for a few character times to send
    // it in one segment; that is the server's choice, measured apart from the tool's.
    for (const bool gathering : {false, true}) {
        constexpr int Replies = 500;
        PtyDevice device;
        Ser2net server(device.slavePath(), Ser2net::Accepter::Rfc2217,
            gathering ? QStringList() : QStringList{QStringLiteral("chardelay: false")});
        if (!server.isReady()) {
            std::printf("%s\n", qPrintable(server.error()));
            return 1;
        }
        const QList<double> network = latencies(server.url(), device, Replies);
        // The server must let go of the pseudo-terminal before the window opens the same one
        // directly, or both would read from it.
        server.stop();
        const QList<double> pty = latencies(device.slavePath(), device, Replies);
        // Also keeps percentile from being given an empty list.
        const bool complete = network.size() == Replies && pty.size() == Replies;
        const double median = complete ? percentile(network, 0.5) : 0;
        const double ptyMedian = complete ? percentile(pty, 0.5) : 0;
        row(QStringLiteral("reception latency, %1 replies, ser2net %2")
                .arg(Replies)
                .arg(gathering ? QStringLiteral("by default (chardelay)") : QStringLiteral("with chardelay: false")),
            complete ? QStringLiteral("median %1, p99 %2").arg(ms(median), ms(percentile(network, 0.99)))
                     : QStringLiteral("INCOMPLETE"),
            complete ? QStringLiteral("median %1, p99 %2").arg(ms(ptyMedian), ms(percentile(pty, 0.99))) : QString(),
            gathering ? QStringLiteral("none (the server's own wait)")
                      : QStringLiteral("median within 0.5 ms of the pty's"),
            complete && (gathering || median - ptyMedian <= 0.5));
    }
    {
        constexpr int Presses = 10;
        SimProcess sim;
        Ser2net server(sim.device(), Ser2net::Accepter::Rfc2217);
        // A server that did not start counts as not decoded from the outset, which fails the row
        // whatever the presses give.
        bool decoded = server.isReady();
        const QList<double> network = turnarounds(server.url(), Presses, &decoded);
        server.stop();
        const QList<double> pty = turnarounds(sim.device(), Presses, &decoded);
        const double median = percentile(network, 0.5);
        const double ptyMedian = percentile(pty, 0.5);
        // Judged by the difference, as both medians contain the Read's own wait: 1006 ms against
        // 1002 ms passes, 1008 ms does not.
        row(QStringLiteral("Read turnaround against sim7316, %1 presses").arg(Presses),
            QStringLiteral("median %1%2").arg(ms(median), decoded ? QString() : QStringLiteral(" (NOT DECODED)")),
            QStringLiteral("median %1").arg(ms(ptyMedian)), QStringLiteral("median within 5 ms of the pty's"),
            decoded && median - ptyMedian <= 5);
    }
    return all ? 0 : 1;
}
