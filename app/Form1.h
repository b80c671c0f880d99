#pragma once

#include "Form1Controls.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class Heard;
class QEventLoop;
class SerialControl;

// The one window: host-side port panel above, device-side Set and Read below.
class Form1 : public QWidget, public Form1Controls
{
    Q_OBJECT

public:
    using MessageBox = std::function<void(const QString &text)>;

    static const QString AppTitle;
    static const QString NotReady;
    static const QString CloseBeforeChange;
    static constexpr int ReadWaitMs = 1000;

    // Takes ownership of the serial control.
    explicit Form1(SerialControl *port, QWidget *parent = nullptr);

    void setMessageBox(MessageBox show) { m_message = std::move(show); }
    // How long Read waits for the reply: ReadWaitMs unless a test shortens it.
    void setReadWaitMs(int ms) { m_readWaitMs = ms; }
    static void showModalMessage(QWidget *parent, const QString &text);

    void WaitMs(int ms);

    bool PortToggle = false;
    qint16 PortReady = 0;
    QString BaudCode;

    SerialControl *MSComm1;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void Combo1_Click();
    void Combo2_Click();
    void Command1_Click();
    void MSComm1_OnComm();
    void MSComm1_PortLost();
    void Combo4_Click();
    void Command2_Click();
    void Command4_Click();

    void describePorts();
    void switchPort(bool open);
    void showPortState(bool open);
    void message(const QString &text);
    void send(const QByteArray &frame);
    Heard heard() const;
    void returnDataChanged();
    void waitPastTheEcho();

    // A frame sent and when (on m_clock): its echo may still be on its way.
    struct Sent
    {
        QByteArray frame;
        qint64 at = 0;
    };

    MessageBox m_message;
    QElapsedTimer m_clock;
    QList<Sent> m_sent;
    qsizetype m_echoShown = 0;
    QElapsedTimer m_sinceEcho;
    int m_readWaitMs = ReadWaitMs;
    bool m_closing = false;
    QList<QEventLoop *> m_waits;
};
