#include "FileLookupWatch.h"
#include "Form1.h"
#include "FormDriver.h"
#include "Lamp.h"
#include "MadeUpDevice.h"
#include "NoIconTheme.h"
#include "PickList.h"
#include "PtyDevice.h"
#include "ScreenGrab.h"
#include "SerialControl.h"
#include "XServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>
#include <utility>

// Skips the test without an X server. QSKIP must stand in the test function itself.
#define NEED_X()                                                                                                       \
    do {                                                                                                               \
        if (!m_noX.isEmpty())                                                                                          \
            QSKIP(qPrintable(m_noX));                                                                                  \
    } while (false)

namespace {
// An icon theme as a minimal install has it, never indexed (no icon-theme.cache): each
// look-up of an icon asks for a file in every folder the theme lists. Qt's own default
// theme, so that Qt looks there for the icons it wants.
constexpr char ThemeName[] = "hicolor";
constexpr int ThemeFolders = 200;
// Each look-up there 2 ms slower, as on a network disk or a thin client's root.
constexpr int LookupDelayUs = 2000;
const QColor Red(255, 0, 0);
// How long the X server may take to draw what it has been sent, with every core busy.
constexpr int DrawnLimitMs = 5000;
// A context menu shows within this, with every core busy; the slow theme costs its seven
// icons' look-ups, at least 7 x ThemeFolders x LookupDelayUs (2.8 s).
constexpr int MenuLimitMs = 1000;

// Writes the theme into data/icons/; returns whether it could.
bool makeTheme(const QString &data)
{
    QString folders;
    QString sections;
    for (int i = 0; i < ThemeFolders; ++i) {
        const QString folder = QStringLiteral("%1x%1/kind%2").arg(16 + i % 8 * 8).arg(i / 8);
        if (!QDir().mkpath(QStringLiteral("%1/icons/%2/%3").arg(data, ThemeName, folder)))
            return false;
        folders += (i ? QStringLiteral(",") : QString()) + folder;
        sections += QStringLiteral("\n[%1]\nSize=%2\nType=Fixed\n").arg(folder).arg(16 + i % 8 * 8);
    }
    QFile index(QStringLiteral("%1/icons/%2/index.theme").arg(data, ThemeName));
    return index.open(QIODevice::WriteOnly)
        && index.write(
               QStringLiteral("[Icon Theme]\nName=%1\nDirectories=%2\n%3").arg(ThemeName, folders, sections).toUtf8())
        > 0;
}

// Where the window ends up once a box is built and shown.
struct Seen
{
    bool built = false;
    QImage panelWhenBuilt;
    qint64 builtMs = -1;
    bool shown = false;
    QColor lampWhenShown;
    int lookupsWhenShown = -1;
    qint64 shownMs = -1;
    QString text;
};
}

// The window on a real X server with its real message boxes: the port's state is on the
// screen before a box is built, and no box waits for an icon theme that is slow.
class TestBoxes : public QObject
{
    Q_OBJECT

public:
    TestBoxes(const QString &noX, const QString &themeData)
        : m_noX(noX)
        , m_themeData(themeData)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stateIsDrawnBeforeTheBox_data();
    void stateIsDrawnBeforeTheBox();
    void contextMenuShowsAtOnce_data();
    void contextMenuShowsAtOnce();
    // Last: it leaves Qt's icon look-ups done.
    void qtsOwnBoxWaitsForTheTheme();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect panelOnScreen() const;
    QImage panel() const { return m_screen.grab(panelOnScreen()); }
    // The lamp's colour in a picture of the panel.
    QColor lampIn(const QImage &panel) const;
    QColor lamp() const { return lampIn(panel()); }
    // Waits until the screen shows the panel as the window would now draw it: the lamp
    // in the given colour and nothing still changing.
    QImage settledPanel(const QColor &lampColor);
    void open();

    QString m_noX;
    QString m_themeData;
    QStringList m_searchPaths;
    QStringList m_fallbackPaths;
    ScreenGrab m_screen;
    std::unique_ptr<PtyDevice> m_device;
    std::unique_ptr<Form1> m_form;
    QElapsedTimer m_clock;
    Seen m_seen;
    // The panel as the screen must show it when a box is made.
    QImage m_expected;
    bool m_watching = false;
};

void TestBoxes::initTestCase()
{
    m_searchPaths = QIcon::themeSearchPaths();
    m_fallbackPaths = QIcon::fallbackSearchPaths();
}

void TestBoxes::init()
{
    NEED_X();
    QVERIFY(m_screen.isValid());
    m_device = std::make_unique<PtyDevice>();
    QVERIFY(m_device->isValid());
    qputenv("PARAM7316_COM1", m_device->slavePath().toLocal8Bit());
    m_form = std::make_unique<Form1>(new SerialControl);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_seen = {};
    QApplication::instance()->installEventFilter(this);
}

void TestBoxes::cleanup()
{
    QApplication::instance()->removeEventFilter(this);
    m_watching = false;
    m_form.reset();
    m_device.reset();
    qunsetenv("PARAM7316_COM1");
    QIcon::setThemeSearchPaths(m_searchPaths);
    QIcon::setFallbackSearchPaths(m_fallbackPaths);
}

QRect TestBoxes::panelOnScreen() const
{
    return QRect(m_form->Frame1->mapToGlobal(QPoint(0, 0)), m_form->Frame1->size());
}

QColor TestBoxes::lampIn(const QImage &panel) const
{
    return panel.pixelColor(m_form->Shape1->mapTo(m_form->Frame1, m_form->Shape1->rect().center()));
}

QImage TestBoxes::settledPanel(const QColor &lampColor)
{
    QImage last;
    QImage now;
    const auto settled = [&] {
        last = std::exchange(now, panel());
        return lampIn(now) == lampColor && now == last;
    };
    if (!QTest::qWaitFor(settled, 5000))
        return {};
    return now;
}

void TestBoxes::open()
{
    m_form->Command1->click();
    QCOMPARE(m_form->PortReady, 1);
}

// The box's building starts when it is made a child of the window; it has shown when its
// window is first exposed, and is then closed as by its OK button.
bool TestBoxes::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_watching)
        return false;
    if (watched == m_form.get() && event->type() == QEvent::ChildAdded && !m_seen.built
        && static_cast<QChildEvent *>(event)->child()->isWidgetType()) {
        m_seen.built = true;
        m_seen.builtMs = m_clock.elapsed();
        // What the window has sent the server by now is drawn in the server's own time,
        // and another client's request may come first: the panel is read until it shows
        // what is expected, the window's thread held meanwhile as the box's building
        // would hold it. A drawing the window has not sent yet never comes.
        const QDeadlineTimer limit(DrawnLimitMs);
        do
            m_seen.panelWhenBuilt = panel();
        while (m_seen.panelWhenBuilt != m_expected && !limit.hasExpired());
    }
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box && event->type() == QEvent::Expose && watched == box->windowHandle() && box->windowHandle()->isExposed()
        && !m_seen.shown) {
        m_seen.shown = true;
        m_seen.shownMs = m_clock.elapsed();
        m_seen.lookupsWhenShown = FileLookupWatch::count();
        m_seen.lampWhenShown = lamp();
        m_seen.text = box->text();
        QMetaObject::invokeMethod(box, &QMessageBox::accept, Qt::QueuedConnection);
    }
    return false;
}

void TestBoxes::stateIsDrawnBeforeTheBox_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("theme");
    for (const QString &what : {QStringLiteral("port lost"), QStringLiteral("opening fails"),
             QStringLiteral("Read refused"), QStringLiteral("Set refused"), QStringLiteral("port change refused")}) {
        QTest::addRow("%s, slow theme", qPrintable(what)) << what << true;
        QTest::addRow("%s, no theme", qPrintable(what)) << what << false;
    }
}

// At the moment the box is made, the screen already shows the panel as it stands: after
// a lost port, red and 打开串口 as at the start; after a refused port change, the port in
// use. Nothing of the icon theme is looked up until the box has shown.
void TestBoxes::stateIsDrawnBeforeTheBox()
{
    QFETCH(QString, what);
    QFETCH(bool, theme);
    if (!theme)
        QIcon::setThemeSearchPaths({m_themeData + QStringLiteral("/none")});
    const QImage closed = settledPanel(Red);
    QVERIFY(!closed.isNull());
    m_expected = closed;
    if (what == QLatin1String("port lost") || what == QLatin1String("port change refused")) {
        open();
        const QImage opened = settledPanel(Form1::OpenColor);
        QVERIFY(!opened.isNull());
        QVERIFY(opened != closed);
        if (what == QLatin1String("port change refused"))
            m_expected = opened;
    }
    if (what == QLatin1String("opening fails"))
        qputenv("PARAM7316_COM1", MadeUpDevice::path(QStringLiteral("boxes")).toLocal8Bit());

    FileLookupWatch::reset();
    m_clock.start();
    m_watching = true;
    if (what == QLatin1String("port lost"))
        m_device->closeMaster();
    else if (what == QLatin1String("opening fails"))
        m_form->Command1->click();
    else if (what == QLatin1String("Read refused"))
        m_form->Command4->click();
    else if (what == QLatin1String("Set refused"))
        m_form->Command2->click();
    else
        FormDriver::pick(m_form->Combo2, QStringLiteral("COM2"));
    QTRY_VERIFY_WITH_TIMEOUT(m_seen.shown, 30'000);
    qInfo("%s: built %lld ms and shown %lld ms after the cause, %d look-ups in the theme", QTest::currentDataTag(),
        m_seen.builtMs, m_seen.shownMs, m_seen.lookupsWhenShown);

    QVERIFY(!m_seen.text.isEmpty());
    QVERIFY(m_seen.built);
    QCOMPARE(m_seen.panelWhenBuilt, m_expected);
    QCOMPARE(m_seen.lampWhenShown, m_expected == closed ? Red : Form1::OpenColor);
    QCOMPARE(m_seen.lookupsWhenShown, 0);
}

void TestBoxes::contextMenuShowsAtOnce_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("noTheme");
    QTest::newRow("返回数据") << QStringLiteral("Text1") << true;
    QTest::newRow("地址 list") << QStringLiteral("Combo3") << true;
    // What the checks would see of the window as Qt sets it up by default.
    QTest::newRow("返回数据, Qt's default theme") << QStringLiteral("Text1") << false;
}

// A right click on a text field shows Qt's own menu (Copy, Paste, Select All) at once:
// the program's icon settings leave nothing of the icon theme to look up for it.
void TestBoxes::contextMenuShowsAtOnce()
{
    QFETCH(QString, field);
    QFETCH(bool, noTheme);
    QLineEdit *edit = field == QLatin1String("Text1") ? m_form->Text1 : m_form->Combo3->lineEdit();
    if (noTheme)
        NoIconTheme::install();
    FileLookupWatch::reset();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(m_form->windowHandle(), Qt::RightButton, {}, edit->mapTo(m_form.get(), edit->rect().center()));
    QMenu *menu = nullptr;
    const auto shown = [&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
    };
    QVERIFY(QTest::qWaitFor(shown, 60'000));
    const qint64 shownMs = clock.elapsed();
    const int lookups = FileLookupWatch::count();
    qInfo(
        "%s: menu shown %lld ms after the click, %d look-ups in the theme", QTest::currentDataTag(), shownMs, lookups);
    QStringList texts;
    bool icons = false;
    for (const QAction *action : menu->actions()) {
        texts.append(action->text().remove(u'&').section(u'\t', 0, 0));
        icons = icons || !action->icon().isNull();
    }
    menu->close();
    for (const char *text : {"Copy", "Paste", "Select All"})
        QVERIFY2(texts.contains(QLatin1String(text)), qPrintable(texts.join(u',')));
    if (noTheme) {
        QCOMPARE(lookups, 0);
        QVERIFY2(shownMs < MenuLimitMs, qPrintable(QString::number(shownMs)));
        QVERIFY(!icons);
    } else {
        QVERIFY2(lookups > ThemeFolders, qPrintable(QString::number(lookups)));
        QVERIFY(shownMs >= qint64(lookups) * LookupDelayUs / 1000);
    }
}

// What the check above would see of a box made as Qt makes it by default: it waits for
// the slow theme, one look-up after another, before it can show.
void TestBoxes::qtsOwnBoxWaitsForTheTheme()
{
    FileLookupWatch::reset();
    QElapsedTimer clock;
    clock.start();
    const QMessageBox box(QMessageBox::NoIcon, Form1::AppTitle, Form1::NotReady, QMessageBox::Ok, m_form.get());
    const qint64 builtMs = clock.elapsed();
    const int lookups = FileLookupWatch::count();
    qInfo("Qt's box: built in %lld ms, %d look-ups in the theme", builtMs, lookups);
    QVERIFY2(lookups > ThemeFolders, qPrintable(QString::number(lookups)));
    QVERIFY(builtMs >= qint64(lookups) * LookupDelayUs / 1000);
}

int main(int argc, char *argv[])
{
    XServer x;
    const QString noX = x.start();
    QTemporaryDir data;
    if (!data.isValid() || !makeTheme(data.path()))
        qFatal("cannot write an icon theme into %s", qPrintable(data.path()));
    // The platform where standard buttons have icons: X11 outside any desktop's own theme.
    if (noX.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", QStringLiteral(":%1").arg(x.number()).toLocal8Bit());
    }
    for (const char *desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "QT_QPA_PLATFORMTHEME",
             "QT_STYLE_OVERRIDE", "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(desktop);
    // Themes are looked for in the data folders and under the home folder.
    qputenv("XDG_DATA_DIRS", data.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (data.path() + QStringLiteral("/home")).toLocal8Bit());
    FileLookupWatch::watch(QFile::encodeName(data.path()).constData(), LookupDelayUs);
    QApplication app(argc, argv);
    // Where Qt looks for icons outside any theme (/usr/share/pixmaps on X11) is as slow.
    for (const QString &folder : QIcon::fallbackSearchPaths())
        FileLookupWatch::watchToo(QFile::encodeName(folder).constData());
    TestBoxes test(noX, data.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boxes.moc"
