#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class Lamp;
class QEventLoop;
class PickList;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SerialControl;

// The one window: host-side port panel above, device-side Set and Read below.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    using MessageBox = std::function<void(const QString &text)>;

    static const QString Title;
    static const QString AppTitle;
    static const QString NotReady;
    static const QString CloseBeforeChange;
    static constexpr int ReadWaitMs = 1000;

    // Takes ownership of the serial control.
    explicit Form1(SerialControl *port, QWidget *parent = nullptr);

    void setMessageBox(MessageBox show) { m_message = std::move(show); }
    static void showModalMessage(QWidget *parent, const QString &text);

    void WaitMs(int ms);

    bool PortToggle = false;
    qint16 PortReady = 0;
    QString BaudCode;

    QGroupBox *Frame1;
    QLabel *Label1;
    PickList *Combo1;
    QLabel *Label2;
    PickList *Combo2;
    Lamp *Shape1;
    QPushButton *Command1;
    QGroupBox *Frame2;
    QLabel *Label3;
    QLineEdit *Text1;
    QLabel *Label4;
    PickList *Combo3;
    QLabel *Label5;
    PickList *Combo4;
    QLabel *Label6;
    QLineEdit *Text2;
    QLabel *Label7;
    QLineEdit *Text3;
    QPushButton *Command2;
    QPushButton *Command4;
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

    void createControls();
    void describePorts();
    void openPort();
    void showPortState(bool open);
    void message(const QString &text);

    MessageBox m_message;
    bool m_closing = false;
    QList<QEventLoop *> m_waits;
};
