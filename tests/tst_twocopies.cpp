#include "XServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>

// Skips the test without two X servers. QSKIP returns from the function it stands in,
// so it must stand in the test function itself: from a helper the test would go on.
#define NEED_X()                                                                                                       \
    do {                                                                                                               \
        if (!m_noX.isEmpty())                                                                                          \
            QSKIP(qPrintable(m_noX));                                                                                  \
    } while (false)

namespace {
const QByteArray Raised = "another start asked for this window; it was brought to the front";
const QByteArray Handed = "already running";
const QByteArray NoAnswer = "does not answer; this start opens a window of its own";
const QString Title = QStringLiteral("7316 参数设置");
// Generous: under the sanitizers, with Qt's frames unwound in full, on a busy machine a
// window takes many seconds to start.
constexpr int StartLimitMs = 30'000;
}

// The window program started twice: the second start on the same display ends at once
// and the running copy brings its window to the front; a start on another display, and
// one asked for a new window, opens a window of its own; a copy that crashed blocks no
// later start.
class TestTwoCopies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void secondStartRaisesTheFirst();
    void crashedCopyBlocksNothing();
    void stoppedCopyGetsAWindowBeside();
    void displays_data();
    void displays();
    void newWindowOpensBeside();
    void unusableFolderOpensWindows();

private:
    // Where a copy's window shows: the Qt platform and, for xcb, the display's name.
    struct Display
    {
        QString platform;
        QString name;
    };
    // A start of the window with the temporary folder of this test (or the one given): no
    // copy of another test or of the machine's user takes part. Each is ended after the
    // test.
    QProcess *start(const Display &display = {QStringLiteral("offscreen"), {}}, const QStringList &arguments = {},
        const QString &temp = {});
    // The folder of the lock file of this name that names the copy as its holder, once
    // it does; empty when none does in time.
    QString waitUntilHolding(QProcess &copy, const QString &lock = QStringLiteral("window.lock"));
    // Whether the copy's standard error, so far in seen, has the text.
    static bool hasSaid(QProcess &copy, QByteArray *seen, const QByteArray &text);
    // Whether it tells of raising its window.
    static bool hasRaised(QProcess &copy, QByteArray *seen) { return hasSaid(copy, seen, Raised); }
    // A third start that hands over to the copy, which raises its window.
    void handsOverTo(QProcess &copy, const Display &display, const QStringList &arguments = {});
    // Names a display of the test's X servers: %1 is the first's number, %2 the second's.
    QString xDisplay(QString name) const;

    std::unique_ptr<QTemporaryDir> m_temp;
    std::vector<std::unique_ptr<QProcess>> m_copies;
    XServer m_x[2];
    QString m_noX;
};

void TestTwoCopies::initTestCase()
{
    for (XServer &x : m_x) {
        if (m_noX.isEmpty())
            m_noX = x.start();
    }
}

void TestTwoCopies::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
}

void TestTwoCopies::cleanup()
{
    for (const std::unique_ptr<QProcess> &copy : m_copies) {
        copy->kill();
        copy->waitForFinished();
    }
    m_copies.clear();
}

QString TestTwoCopies::xDisplay(QString name) const
{
    return name.replace(QStringLiteral("%1"), QString::number(m_x[0].number()))
        .replace(QStringLiteral("%2"), QString::number(m_x[1].number()));
}

QProcess *TestTwoCopies::start(const Display &display, const QStringList &arguments, const QString &temp)
{
    QProcess *copy = m_copies.emplace_back(std::make_unique<QProcess>()).get();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp.isEmpty() ? m_temp->path() : temp);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), display.platform);
    environment.insert(QStringLiteral("DISPLAY"), display.name);
    copy->setProcessEnvironment(environment);
    copy->setProcessChannelMode(QProcess::SeparateChannels);
    // A test that crashes or is killed leaves no window behind.
    copy->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    copy->start(QStringLiteral(PARAM7316_PATH), arguments);
    return copy;
}

QString TestTwoCopies::waitUntilHolding(QProcess &copy, const QString &lock)
{
    const QDeadlineTimer limit(StartLimitMs);
    while (!limit.hasExpired()) {
        QDirIterator locks(m_temp->path(), {lock}, QDir::Files, QDirIterator::Subdirectories);
        while (locks.hasNext()) {
            QFile file(locks.next());
            if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed() == QByteArray::number(copy.processId()))
                return locks.fileInfo().path();
        }
        QTest::qWait(20);
    }
    return {};
}

// Asked again and again (QTRY_ asks once more at the end), so what came is kept.
bool TestTwoCopies::hasSaid(QProcess &copy, QByteArray *seen, const QByteArray &text)
{
    *seen += copy.readAllStandardError();
    return seen->contains(text);
}

void TestTwoCopies::handsOverTo(QProcess &copy, const Display &display, const QStringList &arguments)
{
    QByteArray seen;
    QProcess *const next = start(display, arguments);
    QVERIFY2(next->waitForFinished(StartLimitMs), "the start did not end");
    QCOMPARE(next->exitStatus(), QProcess::NormalExit);
    QCOMPARE(next->exitCode(), 0);
    // The running copy named as the lock file names it.
    const QByteArray handed = Handed + " (process " + QByteArray::number(copy.processId()) + ')';
    const QByteArray said = next->readAllStandardError();
    QVERIFY2(said.contains(handed), said.constData());
    QTRY_VERIFY_WITH_TIMEOUT(hasRaised(copy, &seen), StartLimitMs);
}

void TestTwoCopies::secondStartRaisesTheFirst()
{
    QProcess *const first = start();
    QVERIFY(first->waitForStarted());
    QVERIFY(!waitUntilHolding(*first).isEmpty());
    QByteArray seen;
    QTest::qWait(200);
    QVERIFY2(!hasRaised(*first, &seen), seen.constData());

    handsOverTo(*first, {QStringLiteral("offscreen"), {}});
    QCOMPARE(first->state(), QProcess::Running);
}

void TestTwoCopies::crashedCopyBlocksNothing()
{
    QProcess *const crashed = start();
    QVERIFY(crashed->waitForStarted());
    QVERIFY(!waitUntilHolding(*crashed).isEmpty());
    crashed->kill();
    QVERIFY(crashed->waitForFinished());

    // Its lock file is left behind; the next start takes over and serves.
    QProcess *const next = start();
    QVERIFY(next->waitForStarted());
    QVERIFY2(!waitUntilHolding(*next).isEmpty(), "the start after a crash did not take the lock");
    QCOMPARE(next->state(), QProcess::Running);
    handsOverTo(*next, {QStringLiteral("offscreen"), {}});
}

// A copy that does not answer (stopped) leaves the next start waiting 3 s; that start
// then opens its window at the next place, not over the first.
void TestTwoCopies::stoppedCopyGetsAWindowBeside()
{
    QProcess *const stopped = start();
    QVERIFY(!waitUntilHolding(*stopped).isEmpty());
    QCOMPARE(::kill(pid_t(stopped->processId()), SIGSTOP), 0);
    QProcess *const next = start();
    const QString folder = waitUntilHolding(*next, QStringLiteral("window-1.lock"));
    ::kill(pid_t(stopped->processId()), SIGCONT);
    QVERIFY2(!folder.isEmpty(), "the start beside a stopped copy took no place of its own");
    QByteArray seen;
    QTRY_VERIFY2_WITH_TIMEOUT(hasSaid(*next, &seen, NoAnswer), seen.constData(), StartLimitMs);
    QCOMPARE(next->state(), QProcess::Running);
}

void TestTwoCopies::displays_data()
{
    // In the names, %1 is the first X server's number and %2 the second's.
    QTest::addColumn<QString>("firstPlatform");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("secondPlatform");
    QTest::addColumn<QString>("secondName");
    QTest::addColumn<QStringList>("secondArguments");
    QTest::addColumn<bool>("handsOver");
    const QString xcb = QStringLiteral("xcb");
    const QString offscreen = QStringLiteral("offscreen");
    const QStringList none;
    QTest::newRow("one X display") << xcb << ":%1" << xcb << ":%1" << none << true;
    QTest::newRow("one X display, its screen named") << xcb << ":%1" << xcb << ":%1.0" << none << true;
    // libxcb 1.17 (Debian 13) connects to "unix:N" no more; "unix/:N" both do.
    QTest::newRow("one X display, by its socket") << xcb << ":%1.0" << xcb << "unix/:%1" << none << true;
    // Qt's -display wins over DISPLAY.
    QTest::newRow("-display") << xcb << ":%1" << xcb << ":%2" << QStringList{"-display", ":%1"} << true;
    QTest::newRow("--display") << xcb << ":%1" << xcb << ":%2" << QStringList{"--display", ":%1"} << true;
    QTest::newRow("another X server") << xcb << ":%1" << xcb << ":%2" << none << false;
    QTest::newRow("offscreen beside an X window") << xcb << ":%1" << offscreen << ":%1" << none << false;
    QTest::newRow("X beside an offscreen window") << offscreen << ":%1" << xcb << ":%1" << none << false;
}

// A second start hands over only to the window on its own display; on another, both
// windows stay and each raises its own at a later start there.
void TestTwoCopies::displays()
{
    NEED_X();
    QFETCH(QString, firstPlatform);
    QFETCH(QString, firstName);
    QFETCH(QString, secondPlatform);
    QFETCH(QString, secondName);
    QFETCH(QStringList, secondArguments);
    QFETCH(bool, handsOver);
    for (QString &argument : secondArguments)
        argument = xDisplay(argument);
    const Display one{firstPlatform, xDisplay(firstName)};
    const Display two{secondPlatform, xDisplay(secondName)};
    QProcess *const first = start(one);
    const QString firstFolder = waitUntilHolding(*first);
    QVERIFY2(!firstFolder.isEmpty(), first->readAllStandardError().constData());
    QByteArray seenFirst;
    if (handsOver) {
        handsOverTo(*first, two, secondArguments);
    } else {
        QProcess *const second = start(two, secondArguments);
        const QString secondFolder = waitUntilHolding(*second);
        QVERIFY2(!secondFolder.isEmpty(), "the start on another display did not open a window of its own");
        QVERIFY(secondFolder != firstFolder);
        handsOverTo(*second, two, secondArguments);
        QVERIFY2(!hasRaised(*first, &seenFirst), seenFirst.constData());
        handsOverTo(*first, one);
        QCOMPARE(second->state(), QProcess::Running);
    }
    QCOMPARE(first->state(), QProcess::Running);
}

// Each new window a step down and to the right of the one before; the first, asked for
// as a new one on a display without any, stays where the layout has it and is the one
// a plain start raises. With the first gone, a new window takes its place.
void TestTwoCopies::newWindowOpensBeside()
{
    NEED_X();
    const Display display{QStringLiteral("xcb"), QStringLiteral(":%1").arg(m_x[0].number())};
    QProcess *const first = start(display, {QStringLiteral("--new-window")});
    QVERIFY2(!waitUntilHolding(*first).isEmpty(), "the first new window did not take the first place");
    QProcess *const second = start(display, {QStringLiteral("--new-window")});
    QVERIFY2(!waitUntilHolding(*second, QStringLiteral("window-1.lock")).isEmpty(), "no second window");
    QProcess *const third = start(display, {QStringLiteral("--new-window")});
    QVERIFY2(!waitUntilHolding(*third, QStringLiteral("window-2.lock")).isEmpty(), "no third window");
    const QList<QRect> places{{151, 163, 577, 492}, {181, 193, 577, 492}, {211, 223, 577, 492}};
    QTRY_COMPARE_WITH_TIMEOUT(m_x[0].windowsTitled(Title), places, StartLimitMs);

    handsOverTo(*first, display);
    QByteArray seen;
    for (QProcess *extra : {second, third}) {
        QVERIFY2(!hasRaised(*extra, &seen), seen.constData());
        QCOMPARE(extra->state(), QProcess::Running);
    }

    first->kill();
    QVERIFY(first->waitForFinished());
    QProcess *const again = start(display, {QStringLiteral("--new-window")});
    QVERIFY2(!waitUntilHolding(*again).isEmpty(), "the new window did not take the first place");
    QTRY_COMPARE_WITH_TIMEOUT(m_x[0].windowsTitled(Title), places, StartLimitMs);
    handsOverTo(*again, display);
}

// A temporary folder that cannot hold the locks (its name is a file's) leaves every
// start to open its window, as ever, where the layout has it.
void TestTwoCopies::unusableFolderOpensWindows()
{
    NEED_X();
    QFile file(m_temp->filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const Display display{QStringLiteral("xcb"), QStringLiteral(":%1").arg(m_x[1].number())};
    QProcess *const plain = start(display, {}, file.fileName());
    QProcess *const asNew = start(display, {QStringLiteral("--new-window")}, file.fileName());
    const QList<QRect> places{{151, 163, 577, 492}, {151, 163, 577, 492}};
    QTRY_COMPARE_WITH_TIMEOUT(m_x[1].windowsTitled(Title), places, StartLimitMs);
    QCOMPARE(plain->state(), QProcess::Running);
    QCOMPARE(asNew->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestTwoCopies)
#include "tst_twocopies.moc"
