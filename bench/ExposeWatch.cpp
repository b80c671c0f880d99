/*
 * Follows new top-level windows over an X connection of its own. The root reports each created
 * child; wait() then asks for that child's exposes and notes the request's sequence number, by
 * which it later tells whether a map came too early to be observed. arm() has to come before the
 * program starts, since it empties both the event queue and the list of windows.
 */
#include "ExposeWatch.h"

#include <QElapsedTimer>

#include <cstdlib>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace {
// xcb hands out events allocated with malloc, so they are released with free, not delete.
struct FreeEvent
{
    void operator()(xcb_generic_event_t *event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;
}

ExposeWatch::ExposeWatch()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that too must be disconnected;
    // m_connection then stays null, which isValid() and the other methods test.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    arm();
}

ExposeWatch::~ExposeWatch()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void ExposeWatch::arm()
{
    if (!m_connection)
        return;
    // A round trip: every event of what happened before it is in the queue after it.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    while (Event(xcb_poll_for_event(m_connection))) { }
    m_watched.clear();
}

// Each event carries the sequence number of the last request of ours that the server had
// handled when it made the event; a map that came before our selection came unseen.
ExposeWatch::Result ExposeWatch::wait(int timeoutMs)
{
    if (!m_connection)
        return Result::NoServer;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Event event(xcb_poll_for_event(m_connection));
        if (!event) {
            // No event means either an empty queue or a broken connection; only the first is worth
            // waiting on.
            if (xcb_connection_has_error(m_connection))
                return Result::NoServer;
            const qint64 left = timeoutMs - clock.elapsed();
            pollfd ready{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            // The remaining time is tested first, because poll takes a negative timeout as no
            // limit.
            if (left <= 0 || poll(&ready, 1, int(left)) <= 0)
                return Result::TimedOut;
            continue;
        }
        // The top bit only marks an event sent by another client.
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event.get());
            if (created->parent != m_root)
                break;
            const quint32 mask = XCB_EVENT_MASK_EXPOSURE;
            const xcb_void_cookie_t asked
                = xcb_change_window_attributes(m_connection, created->window, XCB_CW_EVENT_MASK, &mask);
            // Sent at once: the request races the program's own map of the window, and any delay
            // here makes a miss likelier.
            xcb_flush(m_connection);
            m_watched.insert(created->window, asked.sequence);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
            const auto watched = m_watched.constFind(mapped->window);
            // If our request was number 12, a map event stamped 11 was made before the server
            // handled it, hence Missed; one stamped 12 or later came after, and the expose will be
            // reported.
            if (watched != m_watched.cend() && event->full_sequence < *watched)
                return Result::Missed;
            break;
        }
        case XCB_EXPOSE:
            if (m_watched.contains(reinterpret_cast<xcb_expose_event_t *>(event.get())->window))
                return Result::Exposed;
            break;
        default: break;
        }
    }
}
