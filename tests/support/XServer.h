#pragma once

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>

// A display of its own for a test: an Xvfb server on a number no other X server uses,
// and the top-level windows on it as xwininfo reads them. No window manager runs, so a
// window stands exactly where its program put it.
class XServer
{
public:
    XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    ~XServer();

    // Why no server can run here (Xvfb or xwininfo missing, or Xvfb failing), or an
    // empty text once the server is up.
    QString start();
    // The server's number: the display is ":" followed by it.
    int number() const { return m_number; }
    // The places (frames are none) of the windows with this title, top-left first.
    QList<QRect> windowsTitled(const QString &title) const;

private:
    QProcess m_xvfb;
    QString m_xwininfo;
    int m_number = -1;
};
