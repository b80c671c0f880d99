#pragma once

#include <QByteArray>

// The clients of a pseudo-terminal's device side that the simulator holds open itself.
// A real serial port forgets, when its last client closes it, that the client had it
// for exclusive use (TIOCEXCL, which Qt Serial Port sets and only root is let past) and
// the input nobody read. A pseudo-terminal whose device side is still held keeps both:
// after a client killed before it could clear the flag, every later open by a normal
// user is refused. This counts the others' opens and closes (inotify, Linux only) and
// on the last close clears both, as a real port's last close does.
class PtyClients
{
public:
    PtyClients(int deviceFd, const QByteArray &path);
    ~PtyClients();
    PtyClients(const PtyClients &) = delete;
    PtyClients &operator=(const PtyClients &) = delete;

    // To poll for the opens and closes; -1 where they cannot be watched.
    int fd() const { return m_watch; }
    // Takes the opens and closes seen so far, clearing the line after a last close.
    void update();
    // Whether a client has the line open; true where that cannot be known. What the
    // device sends to a line nobody has open is lost, as on a real one.
    bool anyone();

private:
    int m_device;
    int m_watch = -1;
    int m_open = 0;
};
