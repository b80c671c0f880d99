#pragma once

#include <QString>

class QProcessEnvironment;

// Which display a window shows on, as one string: two starts hand over to each other
// only when their keys are equal, so a window on another X server, an ssh -X session,
// another Wayland session or another platform (a test's offscreen one) is never the one
// raised.
class DisplayKey
{
public:
    // The key of a start on the Qt platform named (QGuiApplication::platformName()) with
    // the environment given.
    static QString of(const QString &platform, const QProcessEnvironment &environment);
    // An X11 display name as the server it reaches: the screen left out and the local
    // forms made one (":0", ":0.0", "unix/:0" and, for libxcb before 1.17, "unix:0" are
    // ":0"); a host stays, since "localhost:10.0" is what ssh -X forwards to the far
    // side's display.
    static QString x11Display(const QString &name);
};
