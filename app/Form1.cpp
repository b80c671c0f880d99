#include "Form1.h"

#include "BaudTable.h"
#include "Frame.h"
#include "Heard.h"
#include "Lamp.h"
#include "PickList.h"
#include "PortInfo.h"
#include "PortMap.h"
#include "PortMessage.h"
#include "Reception.h"
#include "Reply.h"
#include "ReturnDataTip.h"
#include "SerialControl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
constexpr int OutBufferSize = 512;
// What a title bar takes besides the title: the window icon and three buttons with their
// spacing, on the common window managers.
constexpr int TitleBarRoom = 160;
}

const QString Form1::AppTitle = QStringLiteral("7316");
const QString Form1::NotReady = QStringLiteral("串口未正确初始化");
const QString Form1::CloseBeforeChange = QStringLiteral("请在改变串口前关闭串口");

Form1::Form1(SerialControl *port, QWidget *parent)
    : QWidget(parent)
    , MSComm1(port)
{
    m_clock.start();
    m_sinceEcho.start();
    MSComm1->setParent(this);
    MSComm1->setObjectName(QStringLiteral("MSComm1"));
    m_message = [this](const QString &text) { showModalMessage(this, text); };
    createControls(this);

    connect(Combo1, &PickList::Click, this, &Form1::Combo1_Click);
    connect(Combo2, &PickList::Click, this, &Form1::Combo2_Click);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(MSComm1, &SerialControl::OnComm, this, &Form1::MSComm1_OnComm);
    connect(MSComm1, &SerialControl::PortLost, this, &Form1::MSComm1_PortLost);
    connect(Combo4, &PickList::Click, this, &Form1::Combo4_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    // Control bytes are invisible in the box; the tooltip shows every byte.
    connect(Text1, &QLineEdit::textChanged, this, &Form1::returnDataChanged);
    // Adapters come and go; each drop-down tells what stands behind each port now.
    connect(Combo2, &PickList::aboutToDropDown, this, &Form1::describePorts);

    Form_Load();
}

// Fills the lists without picking an entry: the serial control keeps the port and
// settings it was created with until the operator picks.
void Form1::Form_Load()
{
    fillLists();
    BaudCode = BaudTable::DefaultCode;
}

void Form1::describePorts()
{
    for (int port = PortMap::First; port <= PortMap::Last; ++port)
        Combo2->setItemData(port - PortMap::First, PortInfo::describe(port), Qt::ToolTipRole);
}

void Form1::Combo1_Click()
{
    if (BaudTable::codeFor(Combo1->currentText()))
        MSComm1->setSettings(Combo1->currentText());
}

void Form1::Combo2_Click()
{
    if (PortReady != 0) {
        // The list shows the port in use again before the refusal is read: a pick that
        // was refused must not look like the port that Set and Read go to.
        Combo2->showText(PortMap::nameFor(MSComm1->CommPort()));
        message(CloseBeforeChange);
        return;
    }
    const QString text = Combo2->currentText();
    for (int port = PortMap::First; port <= PortMap::Last; ++port) {
        if (text == PortMap::nameFor(port))
            MSComm1->setCommPort(port);
    }
}

// A failed opening puts everything back to closed and says why, so the next press
// opens again instead of "closing" a port that never opened.
void Form1::Command1_Click()
{
    PortToggle = !PortToggle;
    bool failed = false;
    if (PortToggle) {
        MSComm1->setInputLen(0);
        MSComm1->setInBufferSize(int(Reception::Limit));
        MSComm1->setInBufferCount(0);
        MSComm1->setOutBufferSize(OutBufferSize);
        MSComm1->setOutBufferCount(0);
        MSComm1->setRThreshold(1);
        MSComm1->setSThreshold(0);
        switchPort(true);
        failed = !MSComm1->PortOpen();
        PortToggle = !failed;
        showPortState(!failed);
    } else {
        switchPort(false);
        showPortState(false);
    }
    PortReady = MSComm1->PortOpen() ? 1 : 0;
    if (failed)
        message(PortMessage::openFailed(*MSComm1));
}

// An opening across the network can take seconds, and a close waits until what was
// written has reached the device: the window keeps painting meanwhile and takes no
// press, pick or typing until it has ended.
void Form1::switchPort(bool open)
{
    QWidget *focused = focusWidget();
    Frame1->setEnabled(false);
    Frame2->setEnabled(false);
    MSComm1->setPortOpen(open);
    Frame1->setEnabled(true);
    Frame2->setEnabled(true);
    if (focused)
        focused->setFocus();
}

void Form1::showPortState(bool open)
{
    Command1->setText(open ? CloseCaption : OpenCaption);
    Shape1->setFillColor(open ? OpenColor : ClosedColor);
}

// Each receive event adds its bytes: a reply that the adapter splits stays whole.
void Form1::MSComm1_OnComm()
{
    if (MSComm1->CommEvent() != SerialControl::ReceiveEvent)
        return;
    Text1->setText(Reception::appended(Text1->text(), MSComm1->Input()));
}

void Form1::MSComm1_PortLost()
{
    PortToggle = false;
    PortReady = 0;
    showPortState(false);
    message(PortMessage::lost(*MSComm1));
}

void Form1::Combo4_Click()
{
    if (const auto code = BaudTable::codeFor(Combo4->currentText()))
        BaudCode = *code;
}

// Input still waiting is dropped before sending, so nothing from before the request
// can pass for its reply.
void Form1::Command2_Click()
{
    if (PortReady == 0) {
        message(NotReady);
        return;
    }
    MSComm1->setInBufferCount(0);
    send(Frame::setFrame(Combo3->currentText(), BaudCode));
    Text1->clear();
}

void Form1::Command4_Click()
{
    if (PortReady == 0) {
        message(NotReady);
        return;
    }
    MSComm1->setInBufferCount(0);
    send(Frame::readFrame());
    Text1->clear();
    Text2->clear();
    Text3->clear();
    WaitMs(m_readWaitMs);
    waitPastTheEcho();
    // The reply is what follows the echo and the idle-line bytes; an altered echo is
    // another talker's doing, and no reading.
    const Heard heard = this->heard();
    const QString reply = Text1->text().mid(heard.echoed.size() + heard.idle.size());
    if (heard.echo != Heard::Echo::Altered && !reply.isEmpty()) {
        Text2->setText(Reply::addressText(reply.at(0)));
        Text3->setText(Reply::baudField(reply));
    }
    Text3->setText(Reply::settingsText(Text3->text()));
}

// Frames sent longer ago than a Read waits have had their echo back.
void Form1::send(const QByteArray &frame)
{
    const qint64 now = m_clock.elapsed();
    m_sent.removeIf([&](const Sent &sent) { return now - sent.at > m_readWaitMs; });
    m_sent.append({frame, now});
    MSComm1->Output(frame);
}

// The box read against the last frame sent, after the echoes of those before it.
Heard Form1::heard() const
{
    QList<QByteArray> earlier;
    for (const Sent &sent : m_sent)
        earlier.append(sent.frame);
    const QByteArray request = earlier.isEmpty() ? QByteArray() : earlier.takeLast();
    return Heard::of(Text1->text().toLatin1(), request, earlier);
}

void Form1::returnDataChanged()
{
    const Heard heard = this->heard();
    if (heard.echoed.size() > m_echoShown)
        m_sinceEcho.restart();
    m_echoShown = heard.echoed.size();
    Text1->setToolTip(ReturnDataTip::text(Text1->text(), heard));
}

// The device answers after the echo: on a link slow enough that the echo came late in
// the wait, Read goes on waiting for the reply, until a wait's length after the echo's
// last byte.
void Form1::waitPastTheEcho()
{
    for (;;) {
        const Heard heard = this->heard();
        const bool echoOnly = heard.echo != Heard::Echo::Altered && !heard.echoed.isEmpty() && heard.reply.isEmpty();
        const qint64 left = m_readWaitMs - m_sinceEcho.elapsed();
        if (!echoOnly || left < 0 || m_closing)
            return;
        WaitMs(int(left));
    }
}

// Handles every event while it waits, nested handlers included, but sleeps while
// nothing is pending; returns once more than ms milliseconds have passed on a
// monotonic clock, or when the window is closing.
void Form1::WaitMs(int ms)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_waits.append(&loop);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (!m_closing && clock.elapsed() <= ms) {
        timer.start(int(std::min<qint64>(ms - clock.elapsed() + 1, std::numeric_limits<int>::max())));
        loop.exec();
    }
    m_waits.removeOne(&loop);
}

// Closing ends every wait and message box at once: the program quits without the
// nested handlers holding it for the rest of their seconds.
void Form1::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    for (QEventLoop *wait : std::as_const(m_waits))
        wait->quit();
    for (QMessageBox *box : findChildren<QMessageBox *>())
        box->reject();
    // Closed as by 关闭串口, so that a Set pressed just before still reaches the device,
    // rather than torn down with the window.
    MSComm1->setPortOpen(false);
    QWidget::closeEvent(event);
}

// What the handler has just changed (the lamp and 打开串口 of a lost port, the port in use
// back in the list) is drawn before the box is built: building it may take a moment,
// and the window must not show the old state behind it meanwhile.
void Form1::message(const QString &text)
{
    if (m_closing)
        return;
    repaint();
    m_message(text);
}

void Form1::showModalMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(parent);
    // Where the platform gives standard buttons an icon (X11 outside GNOME, KDE), the OK
    // button's icon is looked up in the icon theme, and without the theme's cache that is
    // one file after another in each of its folders: seconds on a slow or network disk,
    // the first box of a run frozen until then. The program keeps Qt off the theme
    // (NoIconTheme), but the window is also built without that, and the button would
    // then get Qt's own green arrow instead. Set before the button is made: no icon.
    box.setStyleSheet(QStringLiteral("QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0 }"));
    box.setWindowTitle(AppTitle);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    // A box as narrow as its short text leaves the window manager no room for the title
    // beside the title bar's icon and buttons ("7… 6"); QMessageBox fixes its size from
    // its layout's minimum, so the width goes in as a spacer across the layout.
    // Should a Qt lay the box out otherwise, it keeps its own width rather than crash.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const int width = box.fontMetrics().horizontalAdvance(AppTitle) + TitleBarRoom;
        grid->addItem(new QSpacerItem(width, 0), grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}
