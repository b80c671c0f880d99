#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The window program started twice: the second start ends at once and the running copy
// brings its window to the front; a copy that crashed blocks no later start.
class TestTwoCopies : public QObject
{
    Q_OBJECT

private slots:
    void secondStartRaisesTheFirst();
    void crashedCopyBlocksNothing();

private:
    // A start of the window, offscreen, with the temporary folder of this test: no copy
    // of another test or of the machine's user takes part.
    std::unique_ptr<QProcess> start();
    // Waits until the copy holds the lock (the file says which process does).
    bool waitUntilServing(QProcess &copy);
    // Whether the copy's standard error, so far in seen, tells of raising its window.
    static bool hasRaised(QProcess &copy, QByteArray *seen);

    QTemporaryDir m_temp;
};

namespace {
const QByteArray Raised = "another start asked for this window; it was brought to the front";
const QByteArray Handed = "already running";
constexpr int StartLimitMs = 10'000;
}

std::unique_ptr<QProcess> TestTwoCopies::start()
{
    auto copy = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_temp.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copy->setProcessEnvironment(environment);
    copy->setProcessChannelMode(QProcess::SeparateChannels);
    copy->start(QStringLiteral(PARAM7316_PATH), QStringList{});
    return copy;
}

bool TestTwoCopies::waitUntilServing(QProcess &copy)
{
    const QString lock = QStringLiteral("%1/window.lock");
    QDeadlineTimer limit(StartLimitMs);
    while (!limit.hasExpired()) {
        const QStringList folders = QDir(m_temp.path()).entryList({QStringLiteral("param7316-window-*")}, QDir::Dirs);
        if (!folders.isEmpty()) {
            QFile file(lock.arg(m_temp.filePath(folders.first())));
            if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed() == QByteArray::number(copy.processId()))
                return true;
        }
        QTest::qWait(20);
    }
    return false;
}

// Asked again and again (QTRY_ asks once more at the end), so what came is kept.
bool TestTwoCopies::hasRaised(QProcess &copy, QByteArray *seen)
{
    *seen += copy.readAllStandardError();
    return seen->contains(Raised);
}

void TestTwoCopies::secondStartRaisesTheFirst()
{
    QVERIFY(m_temp.isValid());
    const auto first = start();
    QVERIFY(first->waitForStarted());
    QVERIFY(waitUntilServing(*first));
    QByteArray seen;
    QTest::qWait(200);
    QVERIFY2(!hasRaised(*first, &seen), seen.constData());

    const auto second = start();
    QVERIFY(second->waitForFinished(StartLimitMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(second->readAllStandardError().contains(Handed), "the second start did not hand over");
    QTRY_VERIFY_WITH_TIMEOUT(hasRaised(*first, &seen), StartLimitMs);
    QCOMPARE(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished();
}

void TestTwoCopies::crashedCopyBlocksNothing()
{
    QVERIFY(m_temp.isValid());
    const auto crashed = start();
    QVERIFY(crashed->waitForStarted());
    QVERIFY(waitUntilServing(*crashed));
    crashed->kill();
    QVERIFY(crashed->waitForFinished());

    // Its lock file is left behind; the next start takes over and serves.
    const auto next = start();
    QVERIFY(next->waitForStarted());
    QVERIFY2(waitUntilServing(*next), "the start after a crash did not take the lock");
    QCOMPARE(next->state(), QProcess::Running);
    const auto third = start();
    QVERIFY(third->waitForFinished(StartLimitMs));
    QCOMPARE(third->exitCode(), 0);
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT(hasRaised(*next, &seen), StartLimitMs);
    next->kill();
    next->waitForFinished();
}

QTEST_GUILESS_MAIN(TestTwoCopies)
#include "tst_twocopies.moc"
