#pragma once

#include <QImage>
#include <QRect>

struct xcb_connection_t;

// What an X server shows, read through a connection of its own: the pixels a user would
// see, whatever the program drawing them still holds in its own connection's buffer.
class ScreenGrab
{
public:
    // Connects to the server that DISPLAY names.
    ScreenGrab();
    ~ScreenGrab();
    ScreenGrab(const ScreenGrab &) = delete;
    ScreenGrab &operator=(const ScreenGrab &) = delete;

    bool isValid() const { return m_connection != nullptr; }
    // The screen's pixels in the rectangle, of every window mapped there; a null image
    // when the server cannot give them.
    QImage grab(const QRect &rect) const;

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
};
