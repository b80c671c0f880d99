#pragma once

#include <QByteArray>
#include <QString>

// The device end of a pseudo-terminal: the tool opens slavePath(), a test plays the
// device on the master side.
class PtyDevice
{
public:
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    void write(const QByteArray &bytes);
    // Writes what the line takes now and returns how much that was.
    qsizetype tryWrite(const QByteArray &bytes);
    // Collects what the host sent until count bytes are there or timeoutMs passes,
    // running the event loop meanwhile.
    QByteArray read(int count, int timeoutMs = 2000);
    QByteArray readAvailable();
    // The speed the host side has set, as tcgetattr on the master shows it.
    int hostSpeed() const;
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
