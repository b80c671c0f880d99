#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// The device end of a pseudo-terminal: the tool opens slavePath(), a test plays the
// device on the master side. slavePath() is a link of this device's own to the
// pseudo-terminal: Qt's serial port names its lock file in /var/lock after the path it
// opens, and /dev/pts/N is a number that every copy of the suite on this machine gets
// in turn, so a copy's lock on its old line, or a lock file that a killed program of
// another user left behind and this user may not remove, would make the line "in use".
class PtyDevice
{
public:
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_link; }
    // The pseudo-terminal itself, /dev/pts/N.
    QString ptyPath() const { return m_slavePath; }

    void write(const QByteArray &bytes);
    // Writes what the line takes now and returns how much that was.
    qsizetype tryWrite(const QByteArray &bytes);
    // Collects what the host sent until count bytes are there or timeoutMs passes,
    // running the event loop meanwhile.
    QByteArray read(int count, int timeoutMs = 2000);
    QByteArray readAvailable();
    // The speed the host side has set, as tcgetattr on the master shows it.
    int hostSpeed() const;
    // The host's whole line setting as the master sees it, read from the termios flags:
    // "9600,o,7,2". Mark and space parity show as m and s.
    QString hostLine() const;
    // Bytes the host side has not read yet, waiting in the line's input queue.
    int waitingForHost() const;
    // Blocks, without running the event loop, until count bytes wait for the host.
    bool waitUntilQueued(int count, int timeoutMs = 2000) const;
    void closeMaster();
    // Removes the lock file that Qt's serial port names after a path it opens
    // (/var/lock/LCK.._tmp_…_line), which a program killed with the line open leaves
    // behind: one of a link of the test's own is of no use once the link has gone.
    static void removeLockFile(const QString &path);

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QTemporaryDir m_links;
    QString m_link;
};
