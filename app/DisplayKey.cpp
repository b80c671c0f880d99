#include "DisplayKey.h"

#include <QProcessEnvironment>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// The socket a Wayland client connects to, as libwayland-client finds it.
QString waylandSocket(const QProcessEnvironment &environment)
{
    QString name = environment.value(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    if (name.startsWith(u'/'))
        return name;
    return environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + u'/' + name;
}
}

QString DisplayKey::of(const QString &platform, const QProcessEnvironment &environment)
{
    if (platform == QLatin1String("xcb"))
        return platform + u' ' + x11Display(environment.value(QStringLiteral("DISPLAY")));
    // wayland, wayland-egl and the like reach the same compositor.
    if (platform.startsWith(QLatin1String("wayland")))
        return QStringLiteral("wayland ") + waylandSocket(environment);
#ifdef Q_OS_WIN
    // One desktop per session: a user logged on at the console and over Remote Desktop
    // has two.
    DWORD session = 0;
    if (platform == QLatin1String("windows") && ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return platform + u' ' + QString::number(session);
#endif
    // Offscreen, minimal, VNC, the framebuffer: one display per platform.
    return platform;
}

QString DisplayKey::x11Display(const QString &name)
{
    const qsizetype colon = name.lastIndexOf(u':');
    if (colon < 0)
        return name;
    QString host = name.left(colon).toLower();
    if (host == QLatin1String("unix") || host == QLatin1String("unix/"))
        host.clear();
    // The screen (".0") is one of the server's; the window opens on the one the server
    // gives, and its other screens are the same display to a second start.
    const QString number = name.mid(colon + 1).section(u'.', 0, 0);
    bool isNumber = false;
    const uint server = number.toUInt(&isNumber);
    return host + u':' + (isNumber ? QString::number(server) : number);
}
