#include "Form1.h"
#include "FormDriver.h"
#include "PickList.h"
#include "SerialControl.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// The Windows CLI and window against simulated devices behind local COM ports, under
// Wine (tests/support/wine-com.sh puts them there and names them in PARAM7316_TEST_*).
class TestWinCom : public QObject
{
    Q_OBJECT

private slots:
    void cliReadsInARow();
    void cliSetsAndReadsBack();
    void silentDeviceEndsAtTheLimit_data();
    void silentDeviceEndsAtTheLimit();
    void chineseIntoAPipeIsUtf8_data();
    void chineseIntoAPipeIsUtf8();
    void commissionHoldsItsRecord();
    void commissionStopsAtCtrlC();
    void windowReadsInARow();
    void windowSetsAndReadsBack();
    void cleanup();

private:
    struct Run
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };
    static QString port(const char *name);
    static Run cli(const QStringList &arguments, const QString &locale = QStringLiteral("C.UTF-8"));
    static QJsonObject json(const Run &run);
    static bool pressCtrlC(qint64 processId);
    void openWindowOn(const QString &com);

    std::unique_ptr<Form1> m_form;
    QStringList m_messages;
};

namespace {
constexpr int Reads = 50;
// Wine starts a program in about a second on a loaded machine; a wait that did not
// end would run into the CLI's own time without this bound.
constexpr int CliRunLimitMs = 30000;
}

QString TestWinCom::port(const char *name)
{
    return qEnvironmentVariable(name);
}

TestWinCom::Run TestWinCom::cli(const QStringList &arguments, const QString &locale)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CLI_PATH), arguments);
    Run run;
    if (!process.waitForFinished(CliRunLimitMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QJsonObject TestWinCom::json(const Run &run)
{
    return QJsonDocument::fromJson(run.out).object();
}

void TestWinCom::cliReadsInARow()
{
    const QString com = port("PARAM7316_TEST_READ_COM");
    QVERIFY(!com.isEmpty());
    for (int i = 0; i < Reads; ++i) {
        const Run run = cli({QStringLiteral("read"), QStringLiteral("--port"), com, QStringLiteral("--json")});
        const QString output = QString::fromUtf8(run.out + run.err);
        const QString what = QStringLiteral("read %1: status %2, %3");
        QVERIFY2(run.status == 0, qPrintable(what.arg(QString::number(i), QString::number(run.status), output)));
        QCOMPARE(json(run).value(QStringLiteral("address")).toInt(), 1);
        QCOMPARE(json(run).value(QStringLiteral("settings")).toString(), QStringLiteral("9600,n,8,1"));
    }
}

void TestWinCom::cliSetsAndReadsBack()
{
    const QString com = port("PARAM7316_TEST_CLI_SET_COM");
    QVERIFY(!com.isEmpty());
    const Run set = cli({QStringLiteral("set"), QStringLiteral("--port"), com, QStringLiteral("--addr"),
        QStringLiteral("07"), QStringLiteral("--baud"), QStringLiteral("19200")});
    QVERIFY2(set.status == 0, qPrintable(QString::fromUtf8(set.out + set.err)));
    const Run read = cli({QStringLiteral("read"), QStringLiteral("--port"), com, QStringLiteral("--line"),
        QStringLiteral("19200,n,8,1"), QStringLiteral("--json")});
    QVERIFY2(read.status == 0, qPrintable(QString::fromUtf8(read.out + read.err)));
    QCOMPARE(json(read).value(QStringLiteral("address")).toInt(), 7);
    QCOMPARE(json(read).value(QStringLiteral("settings")).toString(), QStringLiteral("19200,n,8,1"));
}

// A device that stays silent: the read says so at its limit (1 s) instead of waiting on.
// The reads above are the positive control on the same path.
void TestWinCom::silentDeviceEndsAtTheLimit_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("COM port") << port("PARAM7316_TEST_SILENT_COM");
    QTest::newRow("rfc2217") << port("PARAM7316_TEST_SILENT_NET");
}

void TestWinCom::silentDeviceEndsAtTheLimit()
{
    QFETCH(QString, port);
    QVERIFY(!port.isEmpty());
    QElapsedTimer clock;
    clock.start();
    const Run run = cli({QStringLiteral("read"), QStringLiteral("--port"), port, QStringLiteral("--json")});
    QCOMPARE(run.status, 1);
    QCOMPARE(json(run).value(QStringLiteral("status")).toString(), QStringLiteral("no reply"));
    // Starting the program under Wine takes most of this.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

// Whatever Windows' code page, what goes into a pipe is UTF-8: the JSON object and the
// text alike ("无应答" is "no reply" in Chinese).
void TestWinCom::chineseIntoAPipeIsUtf8_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("JSON") << true;
    QTest::newRow("text") << false;
}

void TestWinCom::chineseIntoAPipeIsUtf8()
{
    QFETCH(bool, json);
    QStringList arguments{QStringLiteral("read"), QStringLiteral("--port"), port("PARAM7316_TEST_SILENT_COM")};
    if (json)
        arguments << QStringLiteral("--json");
    const Run run = cli(arguments, QStringLiteral("zh_CN.UTF-8"));
    QCOMPARE(run.status, 1);
    const QByteArray noReply("\xe6\x97\xa0\xe5\xba\x94\xe7\xad\x94");
    if (json)
        QCOMPARE(TestWinCom::json(run).value(QStringLiteral("message")).toString().toUtf8(), noReply);
    else
        QCOMPARE(run.err.trimmed(), noReply);
}

// Commissioning as on a Windows bench: the record locked while a run asks its question,
// then written through, and a lock left by a run that was killed taken over.
void TestWinCom::commissionHoldsItsRecord()
{
    const QString com = port("PARAM7316_TEST_COMMISSION_COM");
    QVERIFY(!com.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = QDir::toNativeSeparators(dir.filePath(QStringLiteral("record.csv")));
    const QStringList arguments{QStringLiteral("commission"), QStringLiteral("--port"), com, QStringLiteral("--first"),
        QStringLiteral("1"), QStringLiteral("--last"), QStringLiteral("1"), QStringLiteral("--line"),
        QStringLiteral("9600,n,8,1"), QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--record"),
        record};
    // One address more: a resumed run that then waits for a device.
    QStringList waiting = arguments;
    waiting[6] = QStringLiteral("2");
    QByteArray said;
    const auto hasSaid = [&said](QProcess &process, const char *text) {
        said += process.readAllStandardError();
        return said.contains(text);
    };
    QProcess first;
    first.start(QStringLiteral(CLI_PATH), arguments);
    QTRY_VERIFY_WITH_TIMEOUT(hasSaid(first, "give it address 01"), CliRunLimitMs);

    const Run second = cli(arguments + QStringList{QStringLiteral("--resume"), QStringLiteral("--yes")});
    QCOMPARE(second.status, 2);
    const QString told = QStringLiteral("%1 is in use by another run (process %2, ").arg(record).arg(first.processId());
    QVERIFY2(QString::fromUtf8(second.err).contains(told), second.err.constData());

    first.write("y\n");
    QVERIFY(first.waitForFinished(CliRunLimitMs));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY2(first.readAllStandardOutput().contains("01 confirmed: address 01, 9600,n,8,1 -> address 01, 19200,n,8,1"),
        "the device was not confirmed");
    QFile file(dir.filePath(QStringLiteral("record.csv")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith(",01,\"9600,n,8,1\",01,\"19200,n,8,1\",confirmed\r\n"));

    // Killed while it waits for a device: its lock stays behind, and is taken over by a
    // run that then finds its last address given.
    QProcess killed;
    killed.start(QStringLiteral(CLI_PATH), waiting + QStringList{QStringLiteral("--resume")});
    said.clear();
    QTRY_VERIFY_WITH_TIMEOUT(hasSaid(killed, "waiting for a device"), CliRunLimitMs);
    killed.kill();
    QVERIFY(killed.waitForFinished(CliRunLimitMs));
    const Run after = cli(arguments + QStringList{QStringLiteral("--resume"), QStringLiteral("--yes")});
    QVERIFY2(!after.err.contains("in use by another run"), after.err.constData());
    QVERIFY2(after.status == 0, after.err.constData());
}

#ifdef Q_OS_WIN
namespace {
// Ctrl-C goes to every process of a console, this one too while it is attached.
BOOL WINAPI ignoreCtrlC(DWORD event)
{
    return event == CTRL_C_EVENT;
}
}
#endif

// Ctrl-C as the operator's console sends it: this process joins the CLI's console for
// as long as it takes, its own handles kept.
bool TestWinCom::pressCtrlC(qint64 processId)
{
#ifdef Q_OS_WIN
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const bool hadConsole = GetConsoleCP() != 0;
    FreeConsole();
    const bool pressed = AttachConsole(DWORD(processId)) && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
    if (hadConsole)
        AttachConsole(ATTACH_PARENT_PROCESS);
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    return pressed;
#else
    Q_UNUSED(processId)
    return false;
#endif
}

// Ctrl-C at the question: the run ends with its summary and the device is left as it
// was. Ctrl-Break and a closing console Wine does not hand to a program's handler (it
// ends the program), so only Ctrl-C is shown here, through a console of the CLI's own.
void TestWinCom::commissionStopsAtCtrlC()
{
#ifdef Q_OS_WIN
    const QString com = port("PARAM7316_TEST_READ_COM");
    QVERIFY(!com.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = QDir::toNativeSeparators(dir.filePath(QStringLiteral("record.csv")));
    QProcess run;
    run.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags = (arguments->flags & ~DWORD(CREATE_NO_WINDOW)) | CREATE_NEW_CONSOLE;
    });
    run.start(QStringLiteral(CLI_PATH),
        {QStringLiteral("commission"), QStringLiteral("--port"), com, QStringLiteral("--first"), QStringLiteral("1"),
            QStringLiteral("--line"), QStringLiteral("9600,n,8,1"), QStringLiteral("--baud"), QStringLiteral("19200"),
            QStringLiteral("--record"), record});
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += run.readAllStandardError()).contains("give it address 01"), CliRunLimitMs);
    SetConsoleCtrlHandler(ignoreCtrlC, TRUE);
    const bool pressed = pressCtrlC(run.processId());
    const bool finished = run.waitForFinished(CliRunLimitMs);
    SetConsoleCtrlHandler(ignoreCtrlC, FALSE);
    QVERIFY(pressed);
    QVERIFY(finished);
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.readAllStandardOutput().trimmed(),
        QByteArray("0 confirmed, 0 mismatched, 0 skipped (stopped by Ctrl-C); next address 01"));
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count('\n'), 1);
    const Run read = cli({QStringLiteral("read"), QStringLiteral("--port"), com});
    QCOMPARE(read.out.trimmed(), QByteArray("address 01, 9600,n,8,1"));
#else
    QSKIP("a Windows console's Ctrl-C");
#endif
}

void TestWinCom::openWindowOn(const QString &com)
{
    // The window's COM1 is the device's port; the window shows the address as a number.
    qputenv("PARAM7316_COM1", com.toLocal8Bit());
    m_form = std::make_unique<Form1>(new SerialControl);
    m_messages.clear();
    m_form->setMessageBox([this](const QString &text) { m_messages << text; });
    m_form->show();
    m_form->Command1->click();
    QVERIFY2(m_form->PortReady == 1, qPrintable(m_messages.join(u'\n')));
}

void TestWinCom::cleanup()
{
    m_form.reset();
    qunsetenv("PARAM7316_COM1");
}

void TestWinCom::windowReadsInARow()
{
    const QString com = port("PARAM7316_TEST_READ_COM");
    QVERIFY(!com.isEmpty());
    openWindowOn(com);
    for (int i = 0; i < Reads; ++i) {
        m_form->Command4->click();
        QVERIFY2(m_form->Text2->text() == QStringLiteral("1"),
            qPrintable(QStringLiteral("read %1: %2").arg(i).arg(m_form->Text2->text())));
        QCOMPARE(m_form->Text3->text(), QStringLiteral("9600,n,8,1"));
    }
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

void TestWinCom::windowSetsAndReadsBack()
{
    const QString com = port("PARAM7316_TEST_WINDOW_SET_COM");
    QVERIFY(!com.isEmpty());
    openWindowOn(com);
    FormDriver::pick(m_form->Combo3, QStringLiteral("05"));
    FormDriver::pick(m_form->Combo4, QStringLiteral("38400,n,8,1"));
    m_form->Command2->click();
    // The device answers the set frame at its old speed with its new address and code.
    QTRY_VERIFY(!m_form->Text1->text().isEmpty());
    FormDriver::pick(m_form->Combo1, QStringLiteral("38400,n,8,1"));
    m_form->Command4->click();
    QCOMPARE(m_form->Text2->text(), QStringLiteral("5"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("38400,n,8,1"));
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
}

QTEST_MAIN(TestWinCom)
#include "tst_wincom.moc"
