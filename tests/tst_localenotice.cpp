#include "LocaleNotice.h"

#include <QStringList>
#include <QTest>

// The start-up filter drops Qt's notice of a switched locale and nothing else, and
// hands Qt's handler back afterwards.
class TestLocaleNotice : public QObject
{
    Q_OBJECT

private slots:
    void dropsOnlyTheNoticeWhileMuted();

private:
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message);
    static QStringList s_seen;
};

QStringList TestLocaleNotice::s_seen;

void TestLocaleNotice::record(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    s_seen << QStringLiteral("%1 %2").arg(
        type == QtWarningMsg ? QStringLiteral("warning") : QStringLiteral("info"), message);
}

void TestLocaleNotice::dropsOnlyTheNoticeWhileMuted()
{
    // Stands for Qt's own handler, the one the filter passes the rest on to.
    const QtMessageHandler before = qInstallMessageHandler(record);
    s_seen.clear();
    const char *notice = "Detected locale \"C\" with character encoding \"ANSI_X3.4-1968\", which is not UTF-8.";
    LocaleNotice::mute();
    qWarning("%s", notice);
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set");
    qInfo("%s", notice);
    LocaleNotice::unmute();
    qWarning("%s", notice);
    qInstallMessageHandler(before);
    QCOMPARE(s_seen,
        (QStringList{QStringLiteral("warning QStandardPaths: XDG_RUNTIME_DIR not set"),
            QStringLiteral("info ") + QLatin1String(notice), QStringLiteral("warning ") + QLatin1String(notice)}));
}

QTEST_GUILESS_MAIN(TestLocaleNotice)
#include "tst_localenotice.moc"
