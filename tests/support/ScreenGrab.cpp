/*
 * Reads pixels from the root window over an XCB connection that is kept only if the screen's
 * format suits grab().
 */
#include "ScreenGrab.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

ScreenGrab::ScreenGrab()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // The pixels are read as Qt's 32-bit RGB, which is what a 24-bit screen in the
    // order of this machine's memory holds.
    if (xcb_connection_has_error(connection) || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || xcb_setup_roots_iterator(setup).data->root_depth != 24) {
        // xcb_connect returns an object even when it fails, so it is released on this path too;
        // m_connection stays null.
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(setup).data->root;
}

ScreenGrab::~ScreenGrab()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

QImage ScreenGrab::grab(const QRect &rect) const
{
    if (!m_connection || rect.isEmpty())
        return {};
    const xcb_get_image_cookie_t cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
        qint16(rect.x()), qint16(rect.y()), quint16(rect.width()), quint16(rect.height()), ~0u);
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(m_connection, cookie, nullptr), &std::free);
    // Four bytes a pixel without padding: a width of 100 makes lines of 400 bytes. A shorter reply
    // is refused, as the image would read past its end.
    const qsizetype line = qsizetype(rect.width()) * 4;
    if (!reply || xcb_get_image_data_length(reply.get()) < line * rect.height())
        return {};
    // The QImage only borrows the reply's memory, which is freed on return; copy() gives the
    // caller pixels of its own.
    return QImage(xcb_get_image_data(reply.get()), rect.width(), rect.height(), line, QImage::Format_RGB32).copy();
}
