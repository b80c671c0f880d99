// Stress for the window over a real pseudo-terminal: a flood of bytes under nested
// Reads, a thousand presses, and absurd typed text. Prints its figures; exits non-zero
// when the port panel stops telling the truth or a frame goes out wrong.
#include "Form1.h"
#include "FormDriver.h"
#include "PickList.h"
#include "PtyDevice.h"
#include "SerialControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {
int failures = 0;

void expect(bool ok, const char *what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    }
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The port panel's state table: toggle, flag, caption and lamp agree with the port.
void expectConsistent(const Form1 &form, const char *phase)
{
    const QString state = form.MSComm1->PortOpen() ? QStringLiteral("open") : QStringLiteral("closed");
    expect(FormDriver::portPanel(form) == state, phase);
}

void openPort(Form1 &form)
{
    if (form.PortReady == 0)
        form.Command1->click();
}

void floodUnderNestedReads(Form1 &form, PtyDevice &device)
{
    QElapsedTimer clock;
    clock.start();
    FormDriver::pick(form.Combo1, QStringLiteral("115200,n,8,1"));
    openPort(form);
    QByteArray flood(qsizetype(64) * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(flood.data()), flood.size() / 4);
    qsizetype sent = 0;
    // About the line's real rate: 64 KiB at 115200 take some 5.7 s, so 1 KiB each 10 ms
    // is as hard as a real device can push.
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        sent += device.tryWrite(flood.mid(sent, 1024));
        device.readAvailable();
        if (sent >= flood.size())
            writer.stop();
    });
    writer.start(10);

    int depth = 0;
    std::function<void()> nest = [&] {
        ++depth;
        if (depth < 5)
            QTimer::singleShot(150, &form, nest);
        else
            QTimer::singleShot(600, &form, [&] { form.Command1->click(); });
        form.Command4->click();
    };
    nest();
    writer.stop();
    expect(sent == flood.size(), "the whole flood went out while the port was open");
    expect(depth == 5, "five Reads nested");
    expect(form.PortReady == 0, "port closed inside the innermost wait");
    expect(form.Text1->text().size() <= 512, "return-data box bounded");
    expectConsistent(form, "after the flood");
    std::printf("flood: %lld bytes at 115200 under 5 nested Reads, port closed inside: %lld ms, Text1 %lld chars\n",
        static_cast<long long>(sent), static_cast<long long>(clock.elapsed()),
        static_cast<long long>(form.Text1->text().size()));
}

void manyPresses(Form1 &form, PtyDevice &device, int presses)
{
    QElapsedTimer clock;
    clock.start();
    FormDriver::pick(form.Combo1, QStringLiteral("9600,n,8,1"));
    openPort(form);
    QTimer responder;
    QByteArray seen;
    qsizetype frames = 0;
    QObject::connect(&responder, &QTimer::timeout, [&] {
        seen += device.readAvailable();
        const QByteArray read = QByteArray::fromHex("3E 46 46 54 49 29 3C");
        for (qsizetype at = seen.indexOf(read); at >= 0; at = seen.indexOf(read)) {
            ++frames;
            seen.remove(0, at + read.size());
            device.write(QByteArray::fromHex("05 33"));
        }
        if (seen.size() > 4096)
            seen = seen.right(14);
    });
    responder.start(1);

    // Each press schedules the next before it runs, so every Read's wait takes the
    // following presses nested inside it, as an operator hammering the buttons would.
    int pressed = 0;
    int maxDepth = 0;
    int depth = 0;
    std::function<void()> press = [&] {
        if (pressed >= presses)
            return;
        ++pressed;
        QTimer::singleShot(0, &form, press);
        if (pressed % 2) {
            form.Command2->click();
            return;
        }
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        form.Command4->click();
        --depth;
    };
    QTimer::singleShot(0, &form, press);
    while (pressed < presses || depth > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 pressTime = clock.elapsed();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    expectConsistent(form, "after the presses");
    expect(form.PortReady == 1, "port still open after the presses");
    std::printf("presses: %d Set and Read (deepest nesting %d) in %lld ms, %lld read frames answered, Text2 \"%s\"\n",
        presses, maxDepth, static_cast<long long>(pressTime), static_cast<long long>(frames),
        qPrintable(form.Text2->text()));
}

void absurdText(Form1 &form, PtyDevice &device)
{
    QElapsedTimer clock;
    clock.start();
    openPort(form);
    device.readAvailable();
    QString huge;
    huge.reserve(100'000);
    while (huge.size() < 100'000)
        huge += QStringLiteral("12\U0001F600\x01\x7F\u4E2D\t");
    huge.truncate(100'000);
    const QString typed = QStringLiteral("😀\x02\u202E中文 ") + QChar(0xD800);
    for (PickList *list : {form.Combo1, form.Combo2, form.Combo4}) {
        FormDriver::type(list, typed);
        emit list->Click();
    }
    form.Combo3->setEditText(huge);
    for (QLineEdit *box : {form.Text1, form.Text2, form.Text3})
        box->setText(huge);
    expectConsistent(form, "after typing into every list");
    form.Command2->click();
    const QByteArray frame = device.read(huge.size() + 12, 5000);
    // The address pattern goes out one byte per UTF-16 unit, '?' for those above U+00FF.
    // Its units' low seven bits add 342 per pattern, 4 275 000 in all; with "FFTO",
    // baud code "3" and "0301" the total is 4 275 550, 94 modulo 128: the check is '^'.
    expect(form.BaudCode == QStringLiteral("3"), "baud code kept through the typing");
    const QByteArray expected = ">FFTO" + QByteArray("12??\x01\x7F?\t").repeated(12'500) + "30301^<";
    expect(frame == expected, "100 000-character set frame on the line");
    QTimer::singleShot(50, [&] { device.write(QByteArray::fromHex("12 34")); });
    form.Command4->click();
    expect(form.Text2->text() == QStringLiteral("12"), "Read decodes after absurd text");
    expectConsistent(form, "after Set and Read with absurd text");
    std::printf("text: 100000-character address, emoji and control characters in every box: %lld bytes sent, %lld ms\n",
        static_cast<long long>(frame.size()), static_cast<long long>(clock.elapsed()));
}
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool quick = QCoreApplication::arguments().contains(QStringLiteral("--short"));
    PtyDevice device;
    if (!device.isValid()) {
        std::printf("FAIL: no pseudo-terminal\n");
        return 1;
    }
    qputenv("PARAM7316_COM1", device.slavePath().toLocal8Bit());
    Form1 form(new SerialControl);
    int messages = 0;
    form.setMessageBox([&](const QString &) { ++messages; });
    form.show();

    const long startRss = peakRssKiB();
    floodUnderNestedReads(form, device);
    const long floodRss = peakRssKiB();
    manyPresses(form, device, quick ? 200 : 1000);
    const long pressRss = peakRssKiB();
    absurdText(form, device);
    // Only the refusal of a port choice while open, from typing into the port list.
    expect(messages == 1, "one message box along the way");
    std::printf("peak RSS: %ld KiB at start, %ld after the flood, %ld after the presses, %ld after the text\n",
        startRss, floodRss, pressRss, peakRssKiB());
    std::printf("%s\n", failures ? "stress: FAILED" : "stress: passed");
    return failures ? 1 : 0;
}
