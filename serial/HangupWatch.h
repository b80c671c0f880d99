#pragma once

#include "SerialExport.h"

#include <QObject>

class QSerialPort;
class QSocketNotifier;

// Tells when the device side of an open serial line goes away (adapter pulled, the
// far end of a pseudo-terminal closed): the kernel hangs the terminal up, and from then
// on its descriptor polls POLLHUP and reads end of file. Qt 6.4 happens to turn that
// end of file into a ReadError, Qt 6.8 ignores it and keeps being woken for it, so the
// hang-up is watched here, the same on every Qt version.
class SERIAL_EXPORT HangupWatch : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~HangupWatch() override;

    // Watches the open port's line until stop(); reads nothing from it.
    void start(const QSerialPort &port);
    void stop();

signals:
    void hungUp();

private:
    void check();

    int m_descriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
};
