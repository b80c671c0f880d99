#include "FakeSerialControl.h"
#include "Form1.h"
#include "FormDriver.h"
#include "Lamp.h"
#include "LateWindowIcon.h"
#include "PickList.h"
#include "QtTranslation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

// The window with a fake serial control: start-up, layout, and every handler.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stateAfterLoad();
    void geometry_data();
    void geometry();
    void focusOrder();
    void typingRunsNoHandler_data();
    void typingRunsNoHandler();
    void pickingIsAClick();

    void openWritesTheSequenceThenOpens();
    void closeWritesOnlyPortOpen();
    void failedOpening_data();
    void failedOpening();
    void portChoice();
    void portChoiceRefusedWhileOpen();
    void lineSettingsChoice();
    void deviceBaudChoice();

    void setAndReadRefusedWhileClosed();
    void setSendsTheFrame();
    void readDecodes_data();
    void readDecodes();
    void readWaitsMoreThanASecond();
    void readWaitsPastALateEcho_data();
    void readWaitsPastALateEcho();
    void setEchoDoesNotSpoilTheRead_data();
    void setEchoDoesNotSpoilTheRead();
    void oldFramesHaveNoEchoOnItsWay();
    void returnDataTip_data();
    void returnDataTip();
    void readDecodesWhatTheBoxesHoldAfterTheWait();
    void secondReadInsideTheWait();
    void closingThePortInsideTheWait();
    void reception();
    void lostPort();
    void realMessageBox();
    void portTooltips();
    void captionsFit_data();
    void captionsFit();
    void windowIconAfterFirstDrawing_data();
    void windowIconAfterFirstDrawing();
    void commandLine_data();
    void commandLine();

private:
    // A window as the program makes it, on a fresh fake port.
    void newForm();
    void open();

    FakeSerialControl *m_port = nullptr;
    std::unique_ptr<Form1> m_form;
    QStringList m_messages;
    // The user's settings folder of this run off Windows (XDG_CONFIG_HOME), and the
    // settings file in it, or on Windows in the roaming AppData folder.
    QTemporaryDir m_config;
    QString m_settingsFile;
};

namespace {
// Read's whole second is waited out in readWaitsMoreThanASecond; elsewhere a wait that
// outlasts every reply and press a test times into it (150 ms at most) does.
constexpr int ShortReadWaitMs = 300;
}

void TestForm1::initTestCase()
{
    QVERIFY(m_config.isValid());
#ifdef Q_OS_WIN
    m_settingsFile = qEnvironmentVariable("APPDATA") + QStringLiteral("\\param7316\\param7316.ini");
#else
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    m_settingsFile = m_config.path() + QStringLiteral("/param7316/param7316.ini");
#endif
}

void TestForm1::init()
{
    newForm();
    m_form->setReadWaitMs(ShortReadWaitMs);
}

void TestForm1::newForm()
{
    m_form.reset();
    m_port = new FakeSerialControl;
    m_form = std::make_unique<Form1>(m_port);
    m_messages.clear();
    m_form->setMessageBox([this](const QString &text) { m_messages << text; });
}

void TestForm1::cleanup()
{
    m_form.reset();
}

void TestForm1::open()
{
    m_form->Command1->click();
    QCOMPARE(m_form->PortReady, 1);
    m_port->calls.clear();
}

static QStringList entries(PickList *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

void TestForm1::stateAfterLoad()
{
    const QStringList settings{"2400,n,8,1", "4800,n,8,1", "9600,n,8,1", "19200,n,8,1", "38400,n,8,1", "115200,n,8,1"};
    QCOMPARE(m_form->windowTitle(), QStringLiteral("7316 参数设置"));
    QCOMPARE(entries(m_form->Combo1), settings);
    QCOMPARE(m_form->Combo1->currentText(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(entries(m_form->Combo2), QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
    QCOMPARE(m_form->Combo2->currentText(), QStringLiteral("COM1"));
    QCOMPARE(entries(m_form->Combo3),
        QStringList({"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15", "16",
            "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"}));
    QCOMPARE(m_form->Combo3->currentText(), QStringLiteral("01"));
    QCOMPARE(entries(m_form->Combo4), settings);
    QCOMPARE(m_form->Combo4->currentText(), QStringLiteral("9600,n,8,1"));
    QVERIFY(m_form->Text1->text().isEmpty());
    QVERIFY(m_form->Text2->text().isEmpty());
    QVERIFY(m_form->Text3->text().isEmpty());
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QCOMPARE(m_form->BaudCode, QStringLiteral("3"));
    QVERIFY2(m_port->calls.isEmpty(), qPrintable(m_port->calls.join(u' ')));
    QCOMPARE(m_port->CommPort(), 1);
    QCOMPARE(m_port->Settings(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(m_port->PortOpen(), false);

    const QStringList captions{
        "上位机设置", "波特率", "COM口", "下位机设置", "返回数据", "地址", "波特率", "读出地址", "读出波特率"};
    QStringList shown{m_form->Frame1->title()};
    for (QLabel *label : {m_form->Label1, m_form->Label2})
        shown << label->text();
    shown << m_form->Frame2->title();
    for (QLabel *label : {m_form->Label3, m_form->Label4, m_form->Label5, m_form->Label6, m_form->Label7})
        shown << label->text();
    QCOMPARE(shown, captions);
    QCOMPARE(m_form->Command2->text(), QStringLiteral("设置"));
    QCOMPARE(m_form->Command4->text(), QStringLiteral("读出"));
    for (QPushButton *button : {m_form->Command1, m_form->Command2, m_form->Command4})
        QVERIFY(!button->isDefault() && !button->autoDefault());
    // The text boxes have no length limit of their own.
    const QString long40k(40'000, u'x');
    for (QLineEdit *box : {m_form->Text1, m_form->Text2, m_form->Text3}) {
        box->setText(long40k);
        QCOMPARE(box->text().size(), 40'000);
    }
}

void TestForm1::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("Frame1") << "Frame1" << QRect(32, 16, 513, 145);
    QTest::newRow("Label1") << "Label1" << QRect(64, 32, 81, 17);
    QTest::newRow("Combo1") << "Combo1" << QRect(120, 24, 185, 20);
    QTest::newRow("Label2") << "Label2" << QRect(64, 80, 65, 17);
    QTest::newRow("Combo2") << "Combo2" << QRect(120, 72, 185, 20);
    QTest::newRow("Shape1") << "Shape1" << QRect(384, 16, 33, 33);
    QTest::newRow("Command1") << "Command1" << QRect(360, 64, 81, 33);
    QTest::newRow("Frame2") << "Frame2" << QRect(32, 184, 513, 265);
    QTest::newRow("Label3") << "Label3" << QRect(56, 32, 81, 17);
    QTest::newRow("Text1") << "Text1" << QRect(144, 24, 233, 25);
    QTest::newRow("Label4") << "Label4" << QRect(56, 80, 65, 17);
    QTest::newRow("Combo3") << "Combo3" << QRect(160, 80, 169, 20);
    QTest::newRow("Label5") << "Label5" << QRect(56, 120, 65, 17);
    QTest::newRow("Combo4") << "Combo4" << QRect(160, 120, 169, 20);
    QTest::newRow("Label6") << "Label6" << QRect(56, 160, 49, 17);
    QTest::newRow("Text2") << "Text2" << QRect(160, 160, 169, 25);
    QTest::newRow("Label7") << "Label7" << QRect(56, 200, 81, 25);
    QTest::newRow("Text3") << "Text3" << QRect(160, 200, 169, 25);
    QTest::newRow("Command2") << "Command2" << QRect(368, 80, 81, 65);
    QTest::newRow("Command4") << "Command4" << QRect(368, 160, 81, 65);
}

void TestForm1::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    auto *control = m_form->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), rect);
    QCOMPARE(m_form->size(), QSize(577, 492));
    // A resize moves nothing.
    m_form->resize(800, 700);
    QCOMPARE(m_form->size(), QSize(577, 492));
    QCOMPARE(control->geometry(), rect);
}

void TestForm1::focusOrder()
{
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    const QList<QWidget *> order{m_form->Command4, m_form->Command2, m_form->Command1, m_form->Combo1, m_form->Combo2,
        m_form->Combo3, m_form->Combo4, m_form->Text1, m_form->Text2, m_form->Text3, m_form->Command4};
    for (QWidget *expected : order) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(focus == expected || focus->parentWidget() == expected,
            qPrintable(focus->objectName() + " instead of " + expected->objectName()));
        QTest::keyClick(focus, Qt::Key_Tab);
    }
}

// Qt's editable lists activate a matching entry on Enter and focus-out; here typing
// is only text, and the handlers read it later.
void TestForm1::typingRunsNoHandler_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");

    QTest::newRow("com3, Enter") << "com3" << true;
    QTest::newRow("com3, focus out") << "com3" << false;
    QTest::newRow("COM3, Enter") << "COM3" << true;
    QTest::newRow("COM3, focus out") << "COM3" << false;
}

void TestForm1::typingRunsNoHandler()
{
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QSignalSpy clicks(m_form->Combo2, &PickList::Click);
    FormDriver::type(m_form->Combo2, typed);
    if (enter)
        QTest::keyClick(m_form->Combo2->lineEdit(), Qt::Key_Return);
    m_form->Text2->setFocus();
    QTest::qWait(20);
    QCOMPARE(clicks.size(), 0);
    QCOMPARE(m_form->Combo2->currentText(), typed);
    QCOMPARE(m_form->Combo2->count(), 8);
    QVERIFY2(m_port->calls.isEmpty(), qPrintable(m_port->calls.join(u' ')));
    // A pick after it is a click.
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM3"));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(m_port->CommPort(), 3);
}

void TestForm1::pickingIsAClick()
{
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QSignalSpy clicks(m_form->Combo2, &PickList::Click);
    // Picking the entry already shown still counts: the port number is written.
    QVERIFY(m_port->setCommPort(6));
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM1"));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(m_port->CommPort(), 1);
    // An arrow key on the closed list picks the next entry.
    m_form->Combo2->setFocus();
    QTest::keyClick(m_form->Combo2, Qt::Key_Down);
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(m_form->Combo2->currentText(), QStringLiteral("COM2"));
    QCOMPARE(m_port->CommPort(), 2);
    // The pick replaces text typed before it.
    FormDriver::type(m_form->Combo2, QStringLiteral("junk"));
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM5"));
    QCOMPARE(m_form->Combo2->currentText(), QStringLiteral("COM5"));
    QCOMPARE(m_port->CommPort(), 5);
}

// Reception relies on an event per byte and on one read taking all that waits.
void TestForm1::openWritesTheSequenceThenOpens()
{
    m_form->Command1->click();
    QCOMPARE(m_port->PortOpen(), true);
    QCOMPARE(m_port->RThreshold(), 1);
    QCOMPARE(m_port->InputLen(), 0);
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("open"));
    QVERIFY(m_messages.isEmpty());
}

void TestForm1::closeWritesOnlyPortOpen()
{
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM4"));
    FormDriver::pick(m_form->Combo1, QStringLiteral("4800,n,8,1"));
    open();
    m_form->Command1->click();
    QCOMPARE(m_port->PortOpen(), false);
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QCOMPARE(m_port->CommPort(), 4);
    QCOMPARE(m_port->Settings(), QStringLiteral("4800,n,8,1"));
    m_form->Command1->click();
    QCOMPARE(m_form->PortReady, 1);
    QCOMPARE(m_port->PortOpen(), true);
}

// COM1's device without a variable, as the messages name it.
// Off Windows a plain file named by PARAM7316_COMn is a device; on Windows only a
// listed port counts.
#ifdef Q_OS_WIN
static const QString Com1 = QStringLiteral("COM1");
static const QString ExampleDevice = QStringLiteral("COM12");
static const QString PlainFile = QStringLiteral("不存在");
#elif defined(Q_OS_MACOS)
static const QString Com1 = QStringLiteral("COM1（/dev/ttyS0）");
static const QString ExampleDevice = QStringLiteral("/dev/cu.usbserial-0001");
static const QString PlainFile = QStringLiteral("存在");
#else
static const QString Com1 = QStringLiteral("COM1（/dev/ttyS0）");
// Linux's hints name the adapters plugged in (none on a test machine), never a made-up one.
static const QString ExampleDevice = QStringLiteral("设备");
static const QString PlainFile = QStringLiteral("存在");
#endif
#ifdef Q_OS_LINUX
static const QString NoAdapter = QStringLiteral("没有连接 USB 转换器。连接后，它将占用第一个没有串口芯片的 COM 号。\n");
#else
static const QString NoAdapter;
#endif

void TestForm1::failedOpening_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("message");

    QTest::newRow("no device, no variable")
        << int(SerialControl::OpenFailure::NoDevice) << QByteArray()
        << QStringLiteral("无法打开串口 %1。\n设备不存在。%2可用命令 param7316-cli ports --map COM1=%3 "
                          "指定该串口对应的设备（写入设置文件 %4），或设置环境变量 PARAM7316_COM1。")
               .arg(Com1, NoAdapter, ExampleDevice, m_settingsFile);
    QTest::newRow("no device, variable points nowhere")
        << int(SerialControl::OpenFailure::NoDevice) << QByteArray("/dev/param7316-nowhere")
        << QStringLiteral("无法打开串口 COM1（/dev/param7316-nowhere）。\n设备不存在。该设备由环境变量 PARAM7316_COM1 "
                          "指定，请检查转换器是否已连接、变量是否正确。");
#ifdef Q_OS_LINUX
    // What the node's owner, group and mode make of it is for tst_portadvice: here a node
    // that cannot be looked at leaves the system's own words.
    QTest::newRow("no permission") << int(SerialControl::OpenFailure::NoPermission)
                                   << QByteArray("/dev/param7316-nowhere")
                                   << QStringLiteral("无法打开串口 COM1（/dev/param7316-nowhere）。\n没有访问权限。"
                                                     "系统报告：Input/output error");
#else
    QTest::newRow("no permission") << int(SerialControl::OpenFailure::NoPermission) << QByteArray()
                                   << QStringLiteral("无法打开串口 %1。\n没有访问权限。").arg(Com1);
#endif
    QTest::newRow("in use")
        << int(SerialControl::OpenFailure::InUse) << QByteArray()
        << QStringLiteral("无法打开串口 %1。\n串口正被其他程序占用。请关闭该程序后再试。").arg(Com1);
    QTest::newRow("not serial") << int(SerialControl::OpenFailure::NotSerial) << QByteArray()
                                << QStringLiteral("无法打开串口 %1。\n系统报告：Input/output error").arg(Com1);
    QTest::newRow("other") << int(SerialControl::OpenFailure::Other) << QByteArray()
                           << QStringLiteral("无法打开串口 %1。\n系统报告：Input/output error").arg(Com1);
}

void TestForm1::failedOpening()
{
    QFETCH(int, failure);
    QFETCH(QByteArray, variable);
    QFETCH(QString, message);
    if (variable.isEmpty())
        qunsetenv("PARAM7316_COM1");
    else
        qputenv("PARAM7316_COM1", variable);
    m_port->failNextOpen(SerialControl::OpenFailure(failure), QStringLiteral("Input/output error"));
    m_form->Command1->click();
    qunsetenv("PARAM7316_COM1");
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QCOMPARE(m_messages, QStringList{message});

    m_form->Command2->click();
    QCOMPARE(m_messages.last(), Form1::NotReady);
    // The next press opens again, and a port can be chosen.
    m_form->Command1->click();
    QCOMPARE(m_port->PortOpen(), true);
    QCOMPARE(m_form->PortReady, 1);
}

void TestForm1::portChoice()
{
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM3"));
    QCOMPARE(m_port->CommPort(), 3);
    // Only exact names count; the list's own entries cannot be re-cased by Qt here.
    m_port->calls.clear();
    m_form->Combo2->setEditText(QStringLiteral("com4"));
    emit m_form->Combo2->Click();
    m_form->Combo2->setEditText(QStringLiteral("COM9"));
    emit m_form->Combo2->Click();
    QVERIFY(m_port->calls.isEmpty());
    QCOMPARE(m_port->CommPort(), 3);
    QVERIFY(m_messages.isEmpty());
    // Both ends of the list.
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM8"));
    QCOMPARE(m_port->CommPort(), 8);
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM1"));
    QCOMPARE(m_port->CommPort(), 1);
}

// The list goes back to the port in use: it never shows one port while another is open.
void TestForm1::portChoiceRefusedWhileOpen()
{
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM2"));
    open();
    m_port->calls.clear();
    QString shownDuringMessage;
    m_form->setMessageBox([&](const QString &text) {
        m_messages.append(text);
        shownDuringMessage = m_form->Combo2->currentText();
    });
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM3"));
    QCOMPARE(m_messages, QStringList{Form1::CloseBeforeChange});
    QCOMPARE(m_port->CommPort(), 2);
    QCOMPARE(shownDuringMessage, QStringLiteral("COM2"));
    QCOMPARE(m_form->Combo2->currentText(), QStringLiteral("COM2"));
    QVERIFY(m_port->calls.isEmpty());
    // The arrow keys move on from the port in use, not from the refused pick.
    QCOMPARE(m_form->Combo2->currentIndex(), 1);
    m_form->Command1->click();
    QCOMPARE(m_port->CommPort(), 2);
    FormDriver::pick(m_form->Combo2, QStringLiteral("COM3"));
    QCOMPARE(m_port->CommPort(), 3);
}

void TestForm1::lineSettingsChoice()
{
    FormDriver::pick(m_form->Combo1, QStringLiteral("19200,n,8,1"));
    QCOMPARE(m_port->Settings(), QStringLiteral("19200,n,8,1"));
    open();
    FormDriver::pick(m_form->Combo1, QStringLiteral("115200,n,8,1"));
    QCOMPARE(m_port->Settings(), QStringLiteral("115200,n,8,1"));
    QCOMPARE(m_port->PortOpen(), true);
    m_form->Combo1->setEditText(QStringLiteral("9600,N,8,1"));
    emit m_form->Combo1->Click();
    QCOMPARE(m_port->Settings(), QStringLiteral("115200,n,8,1"));
    QVERIFY(m_messages.isEmpty());
}

void TestForm1::deviceBaudChoice()
{
    FormDriver::pick(m_form->Combo4, QStringLiteral("38400,n,8,1"));
    QCOMPARE(m_form->BaudCode, QStringLiteral("5"));
    FormDriver::type(m_form->Combo4, QStringLiteral("2400,n,8,1"));
    QTest::keyClick(m_form->Combo4->lineEdit(), Qt::Key_Return);
    QCOMPARE(m_form->BaudCode, QStringLiteral("5"));
    open();
    m_form->Command2->click();
    QCOMPARE(m_port->frames.last().at(7), '5');
}

void TestForm1::setAndReadRefusedWhileClosed()
{
    m_form->Text1->setText(QStringLiteral("a"));
    m_form->Text2->setText(QStringLiteral("b"));
    m_form->Text3->setText(QStringLiteral("c"));
    m_form->Command2->click();
    QElapsedTimer clock;
    clock.start();
    m_form->Command4->click();
    QVERIFY(clock.elapsed() < 500);
    QCOMPARE(m_messages, QStringList({Form1::NotReady, Form1::NotReady}));
    QCOMPARE(m_form->Text1->text(), QStringLiteral("a"));
    QCOMPARE(m_form->Text2->text(), QStringLiteral("b"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("c"));
    QVERIFY(m_port->frames.isEmpty());
    QVERIFY(!m_port->calls.join(u' ').contains(QLatin1String("Output")));
}

void TestForm1::setSendsTheFrame()
{
    open();
    // Come in, not yet handled: dropped before the frame goes out.
    m_port->arrive("stale");
    m_form->Text1->setText(QStringLiteral("old"));
    m_form->Text2->setText(QStringLiteral("17"));
    m_form->Text3->setText(QStringLiteral("9600,n,8,1"));
    m_form->Command2->click();
    QVERIFY(m_form->Text1->text().isEmpty());
    QCOMPARE(m_form->Text2->text(), QStringLiteral("17"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("9600,n,8,1"));
    // The stale bytes' event comes now and brings nothing; the reply shows once Set
    // has returned, and is not decoded.
    QTest::qWait(0);
    QVERIFY(m_form->Text1->text().isEmpty());
    m_port->receive(QByteArray::fromHex("17 33"));
    QCOMPARE(m_form->Text1->text(),
        QStringLiteral("\x17"
                       "3"));
    QCOMPARE(m_form->Text2->text(), QStringLiteral("17"));
    QCOMPARE(m_port->calls, QStringList({"InBufferCount=0", "Output=3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C"}));
    // A typed address goes out as it stands.
    FormDriver::type(m_form->Combo3, QStringLiteral("5"));
    m_form->Command2->click();
    QCOMPARE(m_port->frames.last().toHex(' '), QByteArray("3e 46 46 54 4f 35 33 30 33 30 31 5b 3c"));
}

void TestForm1::readDecodes_data()
{
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("settings");

    using Events = QList<QByteArray>;
    QTest::newRow("32 31") << Events{QByteArray::fromHex("32 31")} << "32"
                           << "2400,n,8,1";
    QTest::newRow("07 33") << Events{QByteArray::fromHex("07 33")} << "7"
                           << "9600,n,8,1";
    QTest::newRow("10 36 3C") << Events{QByteArray::fromHex("10 36 3C")} << "10"
                              << "115200,n,8,1";
    QTest::newRow("15") << Events{QByteArray::fromHex("15")} << "15"
                        << "";
    QTest::newRow("05 37") << Events{QByteArray::fromHex("05 37")} << "5"
                           << "7";
    QTest::newRow("12 | 34") << Events{QByteArray::fromHex("12"), QByteArray::fromHex("34")} << "12"
                             << "19200,n,8,1";
    QTest::newRow("99 35") << Events{QByteArray::fromHex("99 35")} << "99"
                           << "38400,n,8,1";
    QTest::newRow("1A 33 (no BCD)") << Events{QByteArray::fromHex("1A 33")} << "0x1A"
                                    << "9600,n,8,1";
    // 00 and FF are what an idle line reads as, no address: skipped.
    QTest::newRow("00 00") << Events{QByteArray::fromHex("00 00")} << ""
                           << "";
    QTest::newRow("nothing") << Events{} << ""
                             << "";
    // A line that hears the host: its echo of the read frame comes first.
    QTest::newRow("3E 46 46 54 49 29 3C 01 33") << Events{QByteArray::fromHex("3E 46 46 54 49 29 3C 01 33")} << "1"
                                                << "9600,n,8,1";
    QTest::newRow("3E 46 46 | 54 49 29 3C | 01 33")
        << Events{QByteArray::fromHex("3E 46 46"), QByteArray::fromHex("54 49 29 3C"), QByteArray::fromHex("01 33")}
        << "1"
        << "9600,n,8,1";
    QTest::newRow("3E 46 46 54 49 29 3C 00 01 33")
        << Events{QByteArray::fromHex("3E 46 46 54 49 29 3C 00 01 33")} << "1"
        << "9600,n,8,1";
    QTest::newRow("FF 32 31") << Events{QByteArray::fromHex("FF 32 31")} << "32"
                              << "2400,n,8,1";
    QTest::newRow("3E 46 46 54 49 29 3C (the echo alone)") << Events{QByteArray::fromHex("3E 46 46 54 49 29 3C")} << ""
                                                           << "";
    QTest::newRow("3E 47 46 54 49 29 3C 01 33 (altered)")
        << Events{QByteArray::fromHex("3E 47 46 54 49 29 3C 01 33")} << ""
        << "";
    // What follows the echo is decoded as without one.
    QTest::newRow("3E 46 46 54 49 29 3C 01 33 05 33")
        << Events{QByteArray::fromHex("3E 46 46 54 49 29 3C 01 33 05 33")} << "1"
        << "9600,n,8,1";
    QTest::newRow("01 00 33") << Events{QByteArray::fromHex("01 00 33")} << "1" << QString(QChar(0));
}

void TestForm1::readDecodes()
{
    QFETCH(QList<QByteArray>, events);
    QFETCH(QString, address);
    QFETCH(QString, settings);
    open();
    // Bytes from before the press wait in the buffer, their event not yet handled.
    m_port->arrive(QByteArray::fromHex("29 36"));
    // What a good Read before left on show.
    m_form->Text2->setText(QStringLiteral("32"));
    m_form->Text3->setText(QStringLiteral("2400,n,8,1"));
    int delay = 50;
    for (const QByteArray &bytes : events) {
        QTimer::singleShot(delay, m_port, [this, bytes] { m_port->receive(bytes); });
        delay += 100;
    }
    m_form->Command4->click();
    QCOMPARE(m_form->Text1->text().toLatin1(), events.isEmpty() ? QByteArray() : events.join());
    QCOMPARE(m_form->Text2->text(), address);
    QCOMPARE(m_form->Text3->text(), settings);
    // The discard comes before the frame goes out, never after it.
    QCOMPARE(m_port->calls, QStringList({"InBufferCount=0", "Output=3E 46 46 54 49 29 3C"}));
}

void TestForm1::readWaitsMoreThanASecond()
{
    newForm();
    open();
    QTimer::singleShot(0, m_port, [this] { m_port->receive(QByteArray::fromHex("32 31")); });
    QElapsedTimer clock;
    clock.start();
    m_form->Command4->click();
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited > 1000 && waited < 1100, qPrintable(QString::number(waited)));
    QCOMPARE(m_form->Text2->text(), QStringLiteral("32"));

    // Even a wait of 0 ms or less handles what is pending once.
    clock.restart();
    int handled = 0;
    QTimer::singleShot(0, m_form.get(), [&handled] { ++handled; });
    m_form->WaitMs(-5);
    QCOMPARE(handled, 1);
    QTimer::singleShot(0, m_form.get(), [&handled] { ++handled; });
    m_form->WaitMs(0);
    QCOMPARE(handled, 2);
    QVERIFY(clock.elapsed() < 300);
}

// An echo that comes late in the wait (a slow link) puts off the reply: the wait goes on
// until the wait's length after the echo's last byte, and no longer; with the reply in,
// it ends on time.
void TestForm1::readWaitsPastALateEcho_data()
{
    QTest::addColumn<int>("echoMs");
    QTest::addColumn<int>("replyMs");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("waitsOn");
    QTest::newRow("echo at 250, 01 33 at 450") << 250 << 450 << "1" << true;
    QTest::newRow("echo at 100, nothing after it") << 100 << -1 << "" << true;
    QTest::newRow("echo at 150, 01 33 at 170") << 150 << 170 << "1" << false;
    QTest::newRow("01 33 at 150, no echo") << -1 << 150 << "1" << false;
}

// The bounds are taken from when the bytes reached the window, not from when they were
// due: on a busy machine a timer fires late, and the clock starts before the timers are
// set so that no delay makes the wait look shorter than it was.
void TestForm1::readWaitsPastALateEcho()
{
    QFETCH(int, echoMs);
    QFETCH(int, replyMs);
    QFETCH(QString, address);
    QFETCH(bool, waitsOn);
    open();
    QElapsedTimer clock;
    clock.start();
    qint64 echoAt = -1;
    qint64 replyAt = -1;
    if (echoMs >= 0)
        QTimer::singleShot(echoMs, Qt::PreciseTimer, m_port, [&] {
            echoAt = clock.elapsed();
            m_port->receive(QByteArray::fromHex("3E 46 46 54 49 29 3C"));
        });
    if (replyMs >= 0)
        QTimer::singleShot(replyMs, Qt::PreciseTimer, m_port, [&] {
            replyAt = clock.elapsed();
            m_port->receive(QByteArray::fromHex("01 33"));
        });
    m_form->Command4->click();
    const qint64 waited = clock.elapsed();
    QCOMPARE(m_form->Text2->text(), address);
    const QString times
        = QStringLiteral("waited %1 ms, the echo in at %2, the reply at %3").arg(waited).arg(echoAt).arg(replyAt);
    QVERIFY2(waited >= ShortReadWaitMs, qPrintable(times));
    // Had the wait gone on, it would have ended a wait's length after these bytes.
    const qint64 onFrom = echoAt >= 0 ? echoAt : replyAt;
    QVERIFY2(onFrom >= 0, qPrintable(times));
    if (waitsOn)
        QVERIFY2(waited >= onFrom + ShortReadWaitMs && waited < 1000, qPrintable(times));
    else
        QVERIFY2(waited < onFrom + ShortReadWaitMs, qPrintable(times));
}

// Set's echo over a slow link comes while the Read after it waits, maybe with the
// device's answer to the set (the values it now holds): neither is the read frame's
// echo altered.
void TestForm1::setEchoDoesNotSpoilTheRead_data()
{
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("settings");
    using Events = QList<QByteArray>;
    const QByteArray setEcho = QByteArray::fromHex("3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C");
    const QByteArray readEcho = QByteArray::fromHex("3E 46 46 54 49 29 3C");
    QTest::newRow("3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C | 3E 46 46 54 49 29 3C 01 33")
        << Events{setEcho, readEcho + QByteArray::fromHex("01 33")} << "1"
        << "9600,n,8,1";
    QTest::newRow("3E 46 46 54 4F 30 31 | 33 30 33 30 31 27 3C 01 33 | 3E 46 46 54 49 29 3C 01 33")
        << Events{setEcho.left(7), setEcho.mid(7) + QByteArray::fromHex("01 33"),
               readEcho + QByteArray::fromHex("01 33")}
        << "1"
        << "9600,n,8,1";
    QTest::newRow("3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C (its echo alone)") << Events{setEcho} << ""
                                                                                << "";
}

void TestForm1::setEchoDoesNotSpoilTheRead()
{
    QFETCH(QList<QByteArray>, events);
    QFETCH(QString, address);
    QFETCH(QString, settings);
    open();
    m_form->Command2->click();
    int delay = 50;
    for (const QByteArray &bytes : events) {
        QTimer::singleShot(delay, m_port, [this, bytes] { m_port->receive(bytes); });
        delay += 50;
    }
    m_form->Command4->click();
    QCOMPARE(m_form->Text1->text().toLatin1().toHex(' '), events.join().toHex(' '));
    QCOMPARE(m_form->Text2->text(), address);
    QCOMPARE(m_form->Text3->text(), settings);
}

// A frame sent longer ago than a Read waits has had its echo: bytes like its last ones
// are what the device sent.
void TestForm1::oldFramesHaveNoEchoOnItsWay()
{
    open();
    m_form->Command2->click();
    QTest::qWait(ShortReadWaitMs + 100);
    QTimer::singleShot(50, m_port, [this] { m_port->receive(QByteArray::fromHex("27 3C 01 33")); });
    m_form->Command4->click();
    QCOMPARE(m_form->Text2->text(), QStringLiteral("27"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("<"));
    // The same bytes right after the Set: the rest of its echo, then the reply.
    m_form->Command2->click();
    QTimer::singleShot(50, m_port, [this] { m_port->receive(QByteArray::fromHex("27 3C 01 33")); });
    m_form->Command4->click();
    QCOMPARE(m_form->Text2->text(), QStringLiteral("1"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("9600,n,8,1"));
}

// Every byte as it came, then what was the echo and what the idle line.
void TestForm1::returnDataTip_data()
{
    QTest::addColumn<bool>("read");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("tip");
    QTest::newRow("read: 3E 46 46 54 49 29 3C 00 01 33")
        << true << QByteArray::fromHex("3E 46 46 54 49 29 3C 00 01 33")
        << QStringLiteral("3E 46 46 54 49 29 3C 00 01 33\n"
                          "请求的回显：3E 46 46 54 49 29 3C（本机发出的请求，不是设备的应答，不作解码）\n"
                          "应答前的空闲线路字节：00（不作解码；请检查总线的偏置电阻和终端电阻）");
    QTest::newRow("read: 3E 47 46 54 49 29 3C 01 33")
        << true << QByteArray::fromHex("3E 47 46 54 49 29 3C 01 33")
        << QStringLiteral("3E 47 46 54 49 29 3C 01 33\n"
                          "请求的回显被改动：3E 47 46 54 49 29 3C（线路上可能有另一台设备同时在发送，不作解码）");
    QTest::newRow("read: FF FF") << true << QByteArray::fromHex("FF FF")
                                 << QStringLiteral(
                                        "FF FF\n"
                                        "应答前的空闲线路字节：FF FF（不作解码；请检查总线的偏置电阻和终端电阻）");
    QTest::newRow("read: 01 33") << true << QByteArray::fromHex("01 33") << QStringLiteral("01 33");
    QTest::newRow("set: 3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C 01 33")
        << false << QByteArray::fromHex("3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C 01 33")
        << QStringLiteral(
               "3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C 01 33\n"
               "请求的回显：3E 46 46 54 4F 30 31 33 30 33 30 31 27 3C（本机发出的请求，不是设备的应答，不作解码）");
}

void TestForm1::returnDataTip()
{
    QFETCH(bool, read);
    QFETCH(QByteArray, received);
    QFETCH(QString, tip);
    open();
    QTimer::singleShot(50, m_port, [this, received] { m_port->receive(received); });
    if (read) {
        m_form->Command4->click();
    } else {
        m_form->Command2->click();
        QTRY_VERIFY(!m_form->Text1->text().isEmpty());
    }
    QCOMPARE(m_form->Text1->text().toLatin1().toHex(' '), received.toHex(' '));
    QCOMPARE(m_form->Text1->toolTip(), tip);
}

// Typing during the wait changes what is decoded; a reply after it is only shown.
void TestForm1::readDecodesWhatTheBoxesHoldAfterTheWait()
{
    open();
    QTimer::singleShot(100, m_form.get(), [this] { m_form->Text3->setText(QStringLiteral("4")); });
    m_form->Command4->click();
    QVERIFY(m_form->Text1->text().isEmpty());
    QVERIFY(m_form->Text2->text().isEmpty());
    QCOMPARE(m_form->Text3->text(), QStringLiteral("19200,n,8,1"));
    m_port->receive(QByteArray::fromHex("07 33"));
    QCOMPARE(m_form->Text1->text(),
        QStringLiteral("\x07"
                       "3"));
    QCOMPARE(m_form->Text2->text(), QString());
}

void TestForm1::secondReadInsideTheWait()
{
    open();
    QElapsedTimer clock;
    qint64 secondPress = -1;
    QTimer::singleShot(100, m_form.get(), [&] {
        QTimer::singleShot(100, m_port, [this] { m_port->receive(QByteArray::fromHex("21 34")); });
        secondPress = clock.elapsed();
        m_form->Command4->click();
    });
    clock.start();
    m_form->Command4->click();
    // The first press returns only after the second press's whole wait, timed from that
    // press (a coarse timer may run the press a few milliseconds early).
    QVERIFY(secondPress >= 0);
    QCOMPARE_GE(clock.elapsed(), secondPress + ShortReadWaitMs);
    QCOMPARE(m_port->frames.size(), 2);
    QCOMPARE(m_form->Text2->text(), QStringLiteral("21"));
    QCOMPARE(m_form->Text3->text(), QStringLiteral("19200,n,8,1"));
}

void TestForm1::closingThePortInsideTheWait()
{
    open();
    QTimer::singleShot(100, m_form.get(), [this] { m_form->Command1->click(); });
    m_form->Command4->click();
    QCOMPARE(m_form->PortReady, 0);
    QCOMPARE(m_form->Command1->text(), QStringLiteral("打开串口"));
    QVERIFY(m_form->Text2->text().isEmpty());
    QVERIFY(m_messages.isEmpty());
}

void TestForm1::reception()
{
    open();
    m_port->receive(QByteArray::fromHex("07 33"));
    QCOMPARE(m_form->Text1->toolTip(), QStringLiteral("07 33"));
    m_form->Text1->clear();
    m_port->receive(QByteArray::fromHex("12 33"));
    QCOMPARE(m_form->Text1->text(),
        QStringLiteral("\x12"
                       "3"));
    QCOMPARE(m_form->Text1->toolTip(), QStringLiteral("12 33"));
    m_port->raiseOther(1);
    QCOMPARE(m_form->Text1->text(),
        QStringLiteral("\x12"
                       "3"));
    m_port->receive({});
    QCOMPARE(m_form->Text1->text(),
        QStringLiteral("\x12"
                       "3"));
    m_port->receive(QByteArray(600, 'x'));
    QCOMPARE(m_form->Text1->text().size(), 512);
    QVERIFY(m_form->Text1->text().startsWith(QStringLiteral("\x12"
                                                            "3xx")));
    m_port->receive("y");
    QVERIFY(!m_form->Text1->text().contains(u'y'));
}

void TestForm1::lostPort()
{
    qunsetenv("PARAM7316_COM1");
    open();
    m_port->losePort();
    QCOMPARE(FormDriver::portPanel(*m_form), QStringLiteral("closed"));
    QCOMPARE(
        m_messages, QStringList{QStringLiteral("串口 %1 已断开，已将其关闭。\n请检查连接后重新打开串口。").arg(Com1)});
    m_form->Command1->click();
    QCOMPARE(m_form->PortReady, 1);
}

void TestForm1::realMessageBox()
{
    QtTranslation::install();
    m_form->setMessageBox([this](const QString &text) { Form1::showModalMessage(m_form.get(), text); });
    m_form->show();
    FormDriver::ModalBox seen;
    FormDriver::closeNextModal(&seen);
    m_form->Command4->click();
    QCOMPARE(seen.title, QStringLiteral("7316"));
    QCOMPARE(seen.text, QStringLiteral("串口未正确初始化"));
    QCOMPARE(seen.buttons, QStringList{"确定"});
    QVERIFY(!seen.hasIcon);
    // Room for "7316" beside a title bar's icon and three buttons: at 140 pixels, as wide
    // as the text alone, openbox shows "7… 6".
    QVERIFY2(seen.width >= 200, qPrintable(QString::number(seen.width)));
}

void TestForm1::portTooltips()
{
    QTemporaryFile present;
    QVERIFY(present.open());
    qputenv("PARAM7316_COM2", "/dev/param7316-absent");
    qputenv("PARAM7316_COM3", present.fileName().toLocal8Bit());
    qputenv("PARAM7316_COM8", "/dev/param7316-absent8");
    m_form->show();
    m_form->Combo2->showPopup();
    m_form->Combo2->hidePopup();
    const QString byVariable = QStringLiteral("\n由环境变量 PARAM7316_COM%1 指定（它优先于设置文件）。");
    QCOMPARE(m_form->Combo2->itemData(7, Qt::ToolTipRole).toString(),
        QStringLiteral("COM8 → /dev/param7316-absent8 (不存在)") + byVariable.arg(8));
    qunsetenv("PARAM7316_COM8");
    QCOMPARE(m_form->Combo2->itemData(1, Qt::ToolTipRole).toString(),
        QStringLiteral("COM2 → /dev/param7316-absent (不存在)") + byVariable.arg(2));
    QCOMPARE(m_form->Combo2->itemData(2, Qt::ToolTipRole).toString(),
        QStringLiteral("COM3 → %1 (%2)").arg(present.fileName(), PlainFile) + byVariable.arg(3));
    // The way to map a port that has no mapping.
    QCOMPARE(m_form->Combo2->itemData(4, Qt::ToolTipRole).toString().section(u'\n', 1),
        QStringLiteral("%1可用命令 param7316-cli ports --map COM5=%2 指定该串口对应的设备（写入设置文件 %3），"
                       "或设置环境变量 PARAM7316_COM5。")
            .arg(NoAdapter, ExampleDevice, m_settingsFile));
    // Refreshed at each drop-down: a variable set and a mapping written since the last.
    qputenv("PARAM7316_COM2", present.fileName().toLocal8Bit());
    QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).path()));
    QFile settings(m_settingsFile);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[ports]\nCOM4=" + present.fileName().toUtf8() + "\n");
    settings.close();
    m_form->Combo2->showPopup();
    m_form->Combo2->hidePopup();
    QVERIFY(settings.remove());
    QCOMPARE(m_form->Combo2->itemData(1, Qt::ToolTipRole).toString(),
        QStringLiteral("COM2 → %1 (%2)").arg(present.fileName(), PlainFile) + byVariable.arg(2));
    QCOMPARE(m_form->Combo2->itemData(3, Qt::ToolTipRole).toString(),
        QStringLiteral("COM4 → %1 (%2)\n由设置文件 %3 指定；可用命令 param7316-cli ports --map COM4=设备 更改，"
                       "param7316-cli ports --unmap COM4 取消。")
            .arg(present.fileName(), PlainFile, m_settingsFile));
    qunsetenv("PARAM7316_COM2");
    qunsetenv("PARAM7316_COM3");
}

void TestForm1::captionsFit_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QStringList>("tooNarrow");
    QTest::newRow("default font") << 0 << QStringList{};
    // A nine-point font at 96 dpi, as Windows' and Linux desktops' defaults are; Wine's
    // default is smaller (Tahoma, 8.25 points). Chinese glyphs are as wide as the font
    // is high, whatever the font.
    QTest::newRow("12 px") << 12 << QStringList{};
    // "读出地址" has 49 pixels, the narrowest label of the layout.
    QTest::newRow("13 px") << 13 << QStringList{"Label6"};
}

// Places and sizes are fixed, so a caption must fit the box the layout gives it.
void TestForm1::captionsFit()
{
    QFETCH(int, pixels);
    QFETCH(QStringList, tooNarrow);
    const QFont original = QApplication::font();
    QFont font = original;
    if (pixels)
        font.setPixelSize(pixels);
    QApplication::setFont(font);
    Form1 form(new FakeSerialControl);
    QStringList clipped;
    for (QLabel *label : form.findChildren<QLabel *>()) {
        if (label->sizeHint().width() > label->width() || label->fontMetrics().height() > label->height())
            clipped << label->objectName();
    }
    for (QPushButton *button : form.findChildren<QPushButton *>()) {
        if (button->fontMetrics().horizontalAdvance(button->text()) + 8 > button->width())
            clipped << button->objectName();
    }
    QApplication::setFont(original);
    QCOMPARE(clipped, tooNarrow);
}

void TestForm1::windowIconAfterFirstDrawing_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown: after its first expose") << true;
    QTest::newRow("never exposed: within a second") << false;
}

// The icon's images are read only once the window has been drawn, or a second on
// when it never is, and then every size is there.
void TestForm1::windowIconAfterFirstDrawing()
{
    QFETCH(bool, shown);
    QTemporaryDir dir;
    for (const int side : {16, 32}) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.filePath(QStringLiteral("%1.png").arg(side))));
    }
    QApplication::setWindowIcon(QIcon());
    QWidget window;
    LateWindowIcon::install(&window, dir.path());
    QElapsedTimer clock;
    clock.start();
    if (shown)
        window.show();
    QVERIFY(QApplication::windowIcon().isNull());
    if (shown)
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}), 3000);
    if (shown)
        QVERIFY2(clock.elapsed() < 900, "the icon waited for the fallback, not the expose");
    QApplication::setWindowIcon(QIcon());
}

void TestForm1::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // Without a display: a window could not even start.
    QTest::newRow("--help") << QStringList{"--help"} << 0
                            << "Set and read the bus address (01-32) and the baud rate of a 7316 device" << QString();
    QTest::newRow("--help names --new-window")
        << QStringList{"--help"} << 0 << "--new-window   Open another window even when one is open on this display,"
        << QString();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << "param7316 " PARAM7316_VERSION "\n" << QString();
    // Qt's own option is the window's, taken before the program's options are checked.
    QTest::newRow("unknown option beside -platform")
        << QStringList{"-platform", "offscreen", "--bogus"} << 1 << QString() << "param7316: Unknown option 'bogus'.\n";
}

// --help and --version answered on the terminal, an unknown option refused.
void TestForm1::commandLine()
{
#ifdef Q_OS_WIN
    QSKIP("a window program shows its help and version in a message box on Windows");
#endif
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // No locale variable at all: Qt takes UTF-8 itself then, and its notice of that is
    // not shown.
    for (const QString &name : environment.keys()) {
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
            environment.remove(name);
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PARAM7316_PATH), arguments);
    QVERIFY(program.waitForFinished(60000));
    const QString gotOut = QString::fromUtf8(program.readAllStandardOutput());
    const QString gotErr = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    QVERIFY2(gotOut.contains(out), qPrintable(gotOut));
    QVERIFY2(gotErr.contains(err), qPrintable(gotErr));
    QVERIFY2(!gotErr.contains(QLatin1String("Detected locale")), qPrintable(gotErr));
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
