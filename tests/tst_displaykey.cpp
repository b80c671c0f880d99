/*
 * Compares the strings DisplayKey::of gives for two pairs of platform name and environment.
 * sameDisplay_data() fills a table, and Qt Test runs sameDisplay() once for each of its rows,
 * pairing the two by the _data suffix. A row carries both environments as text, which
 * environmentOf() turns into the objects passed on. Rows expecting false matter as much as those
 * expecting true: a key that ignored its input would pass the latter.
 */
#include "DisplayKey.h"

#include <QProcessEnvironment>
#include <QTest>

// Which starts count as on one display: those hand over to each other, all others open
// a window of their own.
class TestDisplayKey : public QObject
{
    Q_OBJECT

private slots:
    void sameDisplay_data();
    void sameDisplay();
};

namespace {
// "NAME=value" each; nothing else of this machine's environment takes part.
QProcessEnvironment environmentOf(const QStringList &variables)
{
    QProcessEnvironment environment;
    // Only the first '=' separates name from value, so a value may itself contain '='. An entry
    // without one gets an empty value, and a repeated name keeps its last value.
    for (const QString &variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    return environment;
}
}

void TestDisplayKey::sameDisplay_data()
{
    // Each row must stream its values in this order and with these types; sameDisplay() fetches
    // them by these same names.
    QTest::addColumn<QString>("platformA");
    QTest::addColumn<QStringList>("environmentA");
    QTest::addColumn<QString>("platformB");
    QTest::addColumn<QStringList>("environmentB");
    QTest::addColumn<bool>("same");
    const QString xcb = QStringLiteral("xcb");
    const QString wayland = QStringLiteral("wayland");
    const QString offscreen = QStringLiteral("offscreen");
    using L = QStringList;
    QTest::newRow("X, one name") << xcb << L{"DISPLAY=:0"} << xcb << L{"DISPLAY=:0"} << true;
    QTest::newRow("X, the screen named") << xcb << L{"DISPLAY=:0"} << xcb << L{"DISPLAY=:0.0"} << true;
    // Screens 0 and 1 belong to the same server, :0, so the screen number must not reach the key.
    QTest::newRow("X, another screen") << xcb << L{"DISPLAY=:0.0"} << xcb << L{"DISPLAY=:0.1"} << true;
    QTest::newRow("X, unix host") << xcb << L{"DISPLAY=:0"} << xcb << L{"DISPLAY=unix:0.0"} << true;
    QTest::newRow("X, unix protocol") << xcb << L{"DISPLAY=:0"} << xcb << L{"DISPLAY=unix/:0"} << true;
    QTest::newRow("X, a zero before the number") << xcb << L{"DISPLAY=:1"} << xcb << L{"DISPLAY=:01"} << true;
    QTest::newRow("X, host in capitals") << xcb << L{"DISPLAY=localhost:10.0"} << xcb << L{"DISPLAY=LocalHost:10"}
                                         << true;
    QTest::newRow("X, another server") << xcb << L{"DISPLAY=:0"} << xcb << L{"DISPLAY=:1"} << false;
    // These names hold a dot but no colon. Cutting at the first dot as if a screen followed would
    // leave "/tmp/" for both and make two servers equal.
    QTest::newRow("X, another server's socket")
        << xcb << L{"DISPLAY=/tmp/.X11-unix/X0"} << xcb << L{"DISPLAY=/tmp/.X11-unix/X1"} << false;
    // Both have display number 10, so only the host tells them apart: localhost is not folded into
    // the empty host, though "unix" is.
    QTest::newRow("X, ssh -X beside the local")
        << xcb << L{"DISPLAY=:10"} << xcb << L{"DISPLAY=localhost:10.0"} << false;
    QTest::newRow("X, two ssh -X sessions")
        << xcb << L{"DISPLAY=localhost:10.0"} << xcb << L{"DISPLAY=localhost:11.0"} << false;
    QTest::newRow("X, WAYLAND_DISPLAY aside") << xcb << L{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"} << xcb
                                              << L{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-1"} << true;
    QTest::newRow("Wayland, one socket") << wayland << L{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0"}
                                         << wayland << L{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0"}
                                         << true;
    // An unset WAYLAND_DISPLAY has to count as wayland-0.
    QTest::newRow("Wayland, the default name")
        << wayland << L{"XDG_RUNTIME_DIR=/run/user/1000"} << wayland
        << L{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0"} << true;
    // An absolute path needs no XDG_RUNTIME_DIR; the other side reaches the same path by joining
    // the directory and wayland-1.
    QTest::newRow("Wayland, the socket's path")
        << wayland << L{"WAYLAND_DISPLAY=/run/user/1000/wayland-1"} << wayland
        << L{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-1"} << true;
    QTest::newRow("Wayland, another socket")
        << wayland << L{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0"} << wayland
        << L{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-1"} << false;
    QTest::newRow("Wayland, another session")
        << wayland << L{"XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0"} << wayland
        << L{"XDG_RUNTIME_DIR=/run/user/1001", "WAYLAND_DISPLAY=wayland-0"} << false;
    QTest::newRow("Wayland, with EGL") << wayland << L{"XDG_RUNTIME_DIR=/run/user/1000"} << "wayland-egl"
                                       << L{"XDG_RUNTIME_DIR=/run/user/1000"} << true;
    QTest::newRow("Wayland, DISPLAY aside") << wayland << L{"XDG_RUNTIME_DIR=/run/user/1000", "DISPLAY=:0"} << wayland
                                            << L{"XDG_RUNTIME_DIR=/run/user/1000", "DISPLAY=:1"} << true;
    // With the same variables on both sides, only the platform name can make the keys differ.
    const L both{"DISPLAY=:0", "XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0"};
    QTest::newRow("X beside Wayland") << xcb << both << wayland << both << false;
    QTest::newRow("offscreen beside X") << offscreen << both << xcb << both << false;
    QTest::newRow("offscreen beside Wayland") << offscreen << both << wayland << both << false;
    QTest::newRow("offscreen, DISPLAY aside") << offscreen << L{"DISPLAY=:0"} << offscreen << L{"DISPLAY=:1"} << true;
    QTest::newRow("minimal beside offscreen") << "minimal" << both << offscreen << both << false;
}

void TestDisplayKey::sameDisplay()
{
    QFETCH(QString, platformA);
    QFETCH(QStringList, environmentA);
    QFETCH(QString, platformB);
    QFETCH(QStringList, environmentB);
    QFETCH(bool, same);
    const QString a = DisplayKey::of(platformA, environmentOf(environmentA));
    const QString b = DisplayKey::of(platformB, environmentOf(environmentB));
    // Comparing the equality with the expected flag covers both kinds of row; a failure prints
    // both keys.
    QVERIFY2((a == b) == same, qPrintable(QStringLiteral("\"%1\" and \"%2\"").arg(a, b)));
}

// A guiless main creates no GUI application, so the test runs without a display and the platform
// names stay plain strings.
QTEST_GUILESS_MAIN(TestDisplayKey)
#include "tst_displaykey.moc"
