/*
 * Starts the built programs as child processes and judges them from outside: by the files mapped
 * into their address space, their exit code, their error text, and the bytes or connections that
 * reach a pseudo-terminal or a local TCP server. The first test reads the memory map of a live
 * child, so it must wait for a sign of progress before looking and stop the child afterwards. The
 * other two copy a program into a temporary folder, where the module's file can be absent, broken
 * or real. This test process uses Qt Network itself, which does not disturb the result because the
 * child's map is the one read.
 */
#include "PtyDevice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What the programs load: Qt Network and the network module only once a network port
// is opened, and without the module a refusal of network ports that says why.
class TestLoading : public QObject
{
    Q_OBJECT

private slots:
    void networkOnlyForNetworkPorts_data();
    void networkOnlyForNetworkPorts();
    void withoutTheModule_data();
    void withoutTheModule();
    void moduleTriedAgainAtEachOpening();
};

namespace {
// Ends at the opening bracket because the system's own reason follows there; the tests match this
// part with startsWith() and the reason separately.
const QString CliRefusal = QStringLiteral("cannot open serial port %1: the network ports' module of param7316 is "
                                          "missing or cannot be loaded (");
const QString CliNextStep = QStringLiteral("\nReinstall param7316; local serial ports work without this module.");
const QString ChineseRefusal = QStringLiteral("无法打开串口 %1：param7316 的网络串口模块缺失或无法加载（");
const QString ChineseNextStep = QStringLiteral("\n请重新安装 param7316；本地串口无需此模块即可使用。");

// The files the process has mapped, one path a line, as /proc shows them.
QString mapped(const QProcess &process)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    // An empty result also covers a process that has already gone, so a polling caller simply
    // tries again until its time runs out.
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    // Files under /proc report a size of 0, so the content is taken in one readAll() instead of a
    // loop that trusts atEnd().
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The path starts at the first slash of a line; anonymous memory has none and is skipped.
        // A library is mapped in several segments, hence the check for duplicates.
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && !files.contains(QString::fromLocal8Bit(line.mid(slash))))
            files.append(QString::fromLocal8Bit(line.mid(slash)));
    }
    return files.join(u'\n');
}

QProcessEnvironment englishEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables outrank LANG, so one left over from the user's session would defeat the LANG
    // set below, and also the Chinese one that withoutTheModule() puts in its place.
    for (const char *variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE"})
        environment.remove(QLatin1String(variable));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return environment;
}

void stop(QProcess &process)
{
    process.kill();
    // Waits until the killed process has really ended, for at most five seconds. Its map can no
    // longer be read after this, so mapped() has to be called first.
    process.waitForFinished(5000);
}
}

void TestLoading::networkOnlyForNetworkPorts_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // What shows that the program has got as far as the check asks: the window's
    // platform plugin loaded (main() runs), bytes on the pty, a connection to the server.
    QTest::addColumn<QString>("until");
    QTest::addColumn<bool>("network");

    // An "until" other than "line" or "connection" is taken as part of a file name to look for in
    // the map.
    QTest::newRow("param7316 started, COM1 on a pty") << PARAM7316_PATH << QStringList() << "libqoffscreen" << false;
    QTest::newRow("param7316-cli read, port open on a pty")
        << CLI_PATH << QStringList{"read", "--port", "PTY"} << "line" << false;
    QTest::newRow("param7316-cli read, connected to rfc2217://")
        << CLI_PATH << QStringList{"read", "--port", "rfc2217://ADDRESS"} << "connection" << true;
    QTest::newRow("param7316-cli read, connected to tcp://")
        << CLI_PATH << QStringList{"read", "--port", "tcp://ADDRESS"} << "connection" << true;
}

void TestLoading::networkOnlyForNetworkPorts()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, until);
    QFETCH(bool, network);
    PtyDevice device;
    QVERIFY(device.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    arguments.replaceInStrings(QStringLiteral("PTY"), device.slavePath());
    arguments.replaceInStrings(QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));

    QProcess process;
    QProcessEnvironment environment = englishEnvironment();
    environment.insert(QStringLiteral("PARAM7316_COM1"), device.slavePath());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A temporary folder of its own: a window of another run would take this start's
    // request and end it (one window per user).
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
    if (until == u"line")
        QVERIFY2(!device.read(1, 5000).isEmpty(), "nothing came on the line");
    else if (until == u"connection")
        QVERIFY2(server.waitForNewConnection(5000), "no connection came");
    else
        QTRY_VERIFY_WITH_TIMEOUT(mapped(process).contains(until), 10'000);
    const QString files = mapped(process);
    stop(process);

    // Expected in every row, so it also proves that the map was read: with an empty one, the two
    // checks below would pass for the rows that expect no network.
    QVERIFY2(files.contains(QLatin1String("libparam7316-serial.so")), qPrintable(files));
    QCOMPARE(files.contains(QLatin1String("libQt6Network.so")), network);
    QCOMPARE(files.contains(QLatin1String("/param7316-network.so")), network);
}

// A copy of the CLI in a folder of its own finds the serial core through its build
// RPATH, and the network module (or a broken file in its place) only where it is put.
void TestLoading::withoutTheModule_data()
{
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<QString>("systemText");

    // An empty array means that no file is written at all; DIR stands for the temporary folder,
    // known only in the test itself.
    QTest::newRow("no module") << QByteArray() << "DIR/bin/param7316-network.so, ";
    QTest::newRow("a module that is no library")
        << QByteArray("not a library\n") << "Cannot load library DIR/bin/param7316-network.so: ";
}

void TestLoading::withoutTheModule()
{
    QFETCH(QByteArray, module);
    QFETCH(QString, systemText);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    const QString cli = dir.filePath(QStringLiteral("bin/param7316-cli"));
    QVERIFY(QFile::copy(QStringLiteral(CLI_PATH), cli));
    // The file object lives in this block alone, so its content is flushed and closed before the
    // program starts.
    if (!module.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("bin/param7316-network.so")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(module);
    }
    systemText.replace(QStringLiteral("DIR"), dir.path());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());

    for (const bool chinese : {false, true}) {
        QProcess process;
        QProcessEnvironment environment = englishEnvironment();
        if (chinese)
            environment.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        process.setProcessEnvironment(environment);
        process.start(cli, {QStringLiteral("read"), QStringLiteral("--port"), url});
        QVERIFY(process.waitForFinished(10'000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 3);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        // Qt gives its own reason in the run's language.
        QVERIFY2(err.startsWith((chinese ? ChineseRefusal : CliRefusal).arg(url)), qPrintable(err));
        QVERIFY2(err.contains(chinese ? dir.filePath(QStringLiteral("bin/param7316-network.so")) : systemText),
            qPrintable(err));
        QVERIFY2(err.endsWith(chinese ? ChineseNextStep : CliNextStep), qPrintable(err));
        // No waiting is needed: the program has ended, so a connection it had made would already
        // be pending here.
        QVERIFY2(!server.waitForNewConnection(0), "the CLI connected without its module");
    }

    // Local ports do not need the module.
    PtyDevice device;
    QVERIFY(device.isValid());
    QProcess process;
    process.setProcessEnvironment(englishEnvironment());
    process.start(cli, {QStringLiteral("read"), QStringLiteral("--port"), device.slavePath()});
    const QByteArray request = device.read(1, 5000);
    stop(process);
    QVERIFY2(!request.isEmpty(), "nothing came on the pty from the copy without its module");
}

// A running program that found no module, or a broken one, looks again at its next
// opening, tells the system's reason each time, and opens once the file is back.
void TestLoading::moduleTriedAgainAtEachOpening()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    const QString probe = dir.filePath(QStringLiteral("bin/loading_probe"));
    const QString module = dir.filePath(QStringLiteral("bin/param7316-network.so"));
    QVERIFY(QFile::copy(QStringLiteral(PROBE_PATH), probe));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The newline ends the request: the probe is given one URL a line and is expected to answer
    // each with one line.
    const QByteArray url = QStringLiteral("rfc2217://127.0.0.1:%1\n").arg(server.serverPort()).toLatin1();

    QProcess process;
    process.setProcessEnvironment(englishEnvironment());
    process.start(probe, {});
    QVERIFY(process.waitForStarted());
    // Sends one request and returns its answer. Without a complete line within ten seconds the
    // probe's error output is returned instead, which matches none of the expected texts and so
    // shows up in the failure message.
    const auto opening = [&] {
        process.write(url);
        return process.waitForReadyRead(10'000) && process.canReadLine()
            ? QString::fromLocal8Bit(process.readLine()).trimmed()
            : QStringLiteral("no answer: ") + QString::fromLocal8Bit(process.readAllStandardError());
    };
    const QString missing = QStringLiteral("failed: %1, ").arg(module);
    QString answer = opening();
    QVERIFY2(answer.startsWith(missing) && answer.endsWith(u": not found"), qPrintable(answer));
    // The same opening again, in the same process: the first failure must not change the second
    // answer.
    answer = opening();
    QVERIFY2(answer.startsWith(missing) && answer.endsWith(u": not found"), qPrintable(answer));
    {
        QFile broken(module);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a library\n");
    }
    const QString unloadable = QStringLiteral("failed: Cannot load library %1: ").arg(module);
    answer = opening();
    QVERIFY2(answer.startsWith(unloadable), qPrintable(answer));
    answer = opening();
    QVERIFY2(answer.startsWith(unloadable), qPrintable(answer));
    QVERIFY2(!server.waitForNewConnection(0), "a connection came without the module");
    // QFile::copy() does not overwrite, so the broken file has to go before the real module can
    // take its name.
    QVERIFY(QFile::remove(module));
    QVERIFY(QFile::copy(QStringLiteral(NETWORK_MODULE_PATH), module));
    answer = opening();
    QCOMPARE(answer, QStringLiteral("open"));
    QVERIFY2(server.waitForNewConnection(5000), "no connection came");
    // End of input is the probe's signal to finish; it is expected to exit by itself, without
    // stop().
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(5000));
}

// No GUI application is needed here: the one window runs in a child process, on the offscreen
// platform.
QTEST_GUILESS_MAIN(TestLoading)
#include "tst_loading.moc"
