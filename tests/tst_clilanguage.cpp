/*
 * Runs the command-line program under chosen locale variables and checks the language of what it
 * prints, then tests the text measuring and wrapping behind its help directly. initTestCase() must
 * come first, as it fills the list of English fragments that a Chinese run is searched for. The
 * tests that start the program go through CliRun and judge the status and captured output it
 * returns; personTexts() and scriptFields() split that output into what a person reads and what a
 * script reads. The columns, wrap and layout tests call CliHelp in this process and depend on no
 * locale.
 */
#include "CliHelp.h"
#include "CliRun.h"
#include "RefusingPort.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

using namespace CliTexts;

// param7316-cli's languages: Chinese or English as the locale says, one language per run,
// the same JSON for scripts in either.
class TestCliLanguage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the first test, and when a check in it fails no test runs, so the
    // tests can count on m_english being filled.
    void initTestCase();
    // Qt Test pairs a slot with the slot of the same name plus _data and calls it once for each
    // row. Renaming one of the pair without the other breaks the link.
    void oneLanguagePerRun_data();
    void oneLanguagePerRun();
    void languageFromTheEnvironment_data();
    void languageFromTheEnvironment();
    void helpColumnsLineUp();
    void columns_data();
    void columns();
    void wrap_data();
    void wrap();
    void layout_data();
    void layout();

private:
    using Run = CliRun::Result;
    // Runs under the locale variables given, none of the caller's.
    static Run cli(const QStringList &arguments, const QStringList &locale);

    // The English texts of the CLI (as the .ts holds them) and of Qt's command-line
    // parser, cut at their placeholders: none may show in a Chinese run.
    QList<QRegularExpression> m_english;
    // The server's address of the refused network port.
    RefusingPort m_refusing;
};

namespace {
// CJK ideographs and punctuation, full-width forms.
bool hasChinese(const QString &text)
{
    // One match anywhere is enough, so a line mixing both languages counts as Chinese. The full
    // stop U+3002 and the full-width comma U+FF0C fall in these ranges; a line of ASCII alone does
    // not match.
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return cjk.match(text).hasMatch();
}

// The output as a person reads it: a JSON object's lines stand for its message.
QString personTexts(const QString &output)
{
    // A line that is not a JSON object parses to an empty object and is kept as it stands. An
    // object without a message gives an empty string, which the caller drops when it splits the
    // text again.
    QStringList texts;
    for (const QString &line : output.split(u'\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        texts << (object.isEmpty() ? line : object.value(QLatin1String("message")).toString());
    }
    return texts.join(u'\n');
}

// What a script reads: each object without the texts meant for a person, nor the time.
QList<QJsonObject> scriptFields(const QString &out)
{
    QList<QJsonObject> objects;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        // A line that is not JSON still adds an empty object, so the list keeps one entry per
        // non-empty line and oneLanguagePerRun() can notice plain text where JSON was due.
        QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        for (const char *key : {"message", "error", "time"})
            object.remove(QLatin1String(key));
        objects << object;
    }
    return objects;
}
}

void TestCliLanguage::initTestCase()
{
    QFile ts(QStringLiteral(CLI_TS_PATH));
    QVERIFY(ts.open(QIODevice::ReadOnly));
    // Start with fragments of the parser's own messages; the loop below adds the source texts of
    // the .ts file.
    QStringList texts{"Usage:", "Options:", "Arguments:", "Unknown option", "Missing value"};
    QXmlStreamReader xml(&ts);
    // The loop also ends on malformed XML, since atEnd() is true after an error. The hasError()
    // check after it keeps a half-read file from passing as a complete one.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"source")
            texts << xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]"));
    // A text such as "No %1 at %2." is cut into "No", "at" and ".", and the last is dropped for
    // having no letter. The rest is escaped, so punctuation is matched literally, and the
    // lookarounds keep "at" from matching inside "data".
    for (const QString &text : std::as_const(texts)) {
        for (const QString &part : text.split(placeholder)) {
            const QString fragment = part.trimmed();
            if (fragment.contains(letters))
                m_english << QRegularExpression(
                    QStringLiteral("(?<![A-Za-z])%1(?![A-Za-z])").arg(QRegularExpression::escape(fragment)));
        }
    }
    // With few or no fragments the search in oneLanguagePerRun() would pass without testing much,
    // so a file that yields too little stops the tests here.
    QVERIFY(m_english.size() > 40);
}

TestCliLanguage::Run TestCliLanguage::cli(const QStringList &arguments, const QStringList &locale)
{
    return CliRun::run(arguments, locale);
}

// The same commands in Chinese and in English: every line of a run in its one language,
// and the same JSON for scripts. "-" as the simulator's arguments: none is started.
void TestCliLanguage::oneLanguagePerRun_data()
{
    // The names and types must agree with the QFETCH lines in oneLanguagePerRun(). Words such as
    // DEVICE and RECORD in the rows go to CliRun::atOnce() as they stand; nothing in this class
    // replaces them.
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QStringList>("arguments");

    const QStringList none{"-"};
    QTest::newRow("--help") << none << QStringList{"--help"};
    QTest::newRow("no command") << none << QStringList{};
    QTest::newRow("unknown command") << none << QStringList{"write", "--port", "/dev/null"};
    QTest::newRow("unknown option, Qt's text") << none << QStringList{"read", "--port", "/dev/null", "--speed", "9"};
    QTest::newRow("missing value, Qt's text") << none << QStringList{"read", "--port"};
    QTest::newRow("read without --port") << none << QStringList{"read"};
    QTest::newRow("--port COM9") << none << QStringList{"read", "--port", "COM9"};
    QTest::newRow("--line fast") << none << QStringList{"read", "--port", "/dev/null", "--line", "fast"};
    QTest::newRow("--addr 33") << none << QStringList{"set", "--port", "/dev/null", "--addr", "33", "--baud", "9600"};
    QTest::newRow("--baud 1200") << none << QStringList{"set", "--port", "/dev/null", "--addr", "5", "--baud", "1200"};
    QTest::newRow("no such device") << none << QStringList{"read", "--port", "NOWHERE"};
    QTest::newRow("not a serial device") << none << QStringList{"read", "--port", "DEVNULL"};
    QTest::newRow("ports") << none << QStringList{"ports"};
    QTest::newRow("read 32 31, frames") << QStringList{"--addr", "32", "--baud", "2400"}
                                        << QStringList{"read", "--port", "DEVICE", "--line", "2400,n,8,1", "--verbose"};
    QTest::newRow("read, nothing") << QStringList{"--baud", "38400"} << QStringList{"read", "--port", "DEVICE"};
    QTest::newRow("read 1A 33") << QStringList{"--garble"} << QStringList{"read", "--port", "DEVICE", "--verbose"};
    QTest::newRow("set, confirmed, frames")
        << QStringList{} << QStringList{"set", "--port", "DEVICE", "--addr", "12", "--baud", "19200", "--verbose"};
    QTest::newRow("set, no reply") << QStringList{"--silent"}
                                   << QStringList{"set", "--port", "DEVICE", "--addr", "3", "--baud", "4800"};
    QTest::newRow("set, not a reply") << QStringList{"--garble"}
                                      << QStringList{"set", "--port", "DEVICE", "--addr", "3", "--baud", "9600"};
    QTest::newRow("set, mismatch") << QStringList{"--refuse-set"}
                                   << QStringList{"set", "--port", "DEVICE", "--addr", "05", "--baud", "9600"};
    QTest::newRow("scan finds 38400") << QStringList{"--addr", "07", "--baud", "38400"}
                                      << QStringList{"scan", "--port", "DEVICE"};
    QTest::newRow("scan finds nothing") << QStringList{"--silent"} << QStringList{"scan", "--port", "DEVICE"};
    // The address is read while the rows are built. m_refusing is a member, so it outlives the
    // runs that use the address.
    QTest::newRow("network, refused") << none << QStringList{"read", "--port", "tcp://" + m_refusing.hostAndPort()};
    QTest::newRow("network, not an address") << none << QStringList{"read", "--port", "tcp://bad"};
    QTest::newRow("network, scan at the server's line settings")
        << QStringList{"--addr", "17", "--listen", "0"} << QStringList{"scan", "--port", "tcp://DEVICE"};
    QTest::newRow("commission without --record") << none << QStringList{"commission", "--port", "/dev/null"};
    QTest::newRow("commission --first 33")
        << none << QStringList{"commission", "--port", "/dev/null", "--first", "33", "--record", "RECORD"};
    QTest::newRow("commission, two set without asking")
        << QStringList{"--devices", "2"}
        << QStringList{"commission", "--port", "DEVICE", "--first", "1", "--last", "2", "--line", "9600,n,8,1",
               "--baud", "9600", "--record", "RECORD", "--yes"};
    // Without --yes the answers fed in by oneLanguagePerRun() matter: "y" for the first device, an
    // empty line for the second, then the input ends.
    QTest::newRow("commission, one set, one skipped, end of input")
        << QStringList{"--devices", "2"}
        << QStringList{"commission", "--port", "DEVICE", "--first", "5", "--line", "9600,n,8,1", "--baud", "19200",
               "--record", "RECORD"};
    QTest::newRow("commission, a set refused")
        << QStringList{"--devices", "2", "--faulty", "1", "--refuse-set"}
        << QStringList{"commission", "--port", "DEVICE", "--first", "7", "--last", "7", "--line", "9600,n,8,1",
               "--baud", "9600", "--record", "RECORD", "--yes"};
}

void TestCliLanguage::oneLanguagePerRun()
{
    QFETCH(QStringList, simulator);
    QFETCH(QStringList, arguments);
    // The port list's indented lines are the machine's paths and names, in no language.
    const bool ports = arguments.value(0) == u"ports";
    // --json goes before the command, so the row without a command still makes a valid list
    // holding just that option.
    const QStringList asJson = QStringList{QStringLiteral("--json")} + arguments;
    // The operator sets the first device commission finds and skips the second.
    const QByteArray input = arguments.contains(QLatin1String("commission")) ? "y\n\n" : "";
    // The order matters below: even indexes are Chinese and odd ones English, 0 and 1 are the
    // plain runs, 2 and 3 the JSON runs.
    const QList<Run> runs
        = CliRun::atOnce({{simulator, arguments, Chinese, input}, {simulator, arguments, English, input},
            {simulator, asJson, Chinese, input}, {simulator, asJson, English, input}});
    // Checked before the results are indexed, as runs[2] and runs[3] are read without a further
    // test.
    QCOMPARE(runs.size(), 4);
    for (int i = 0; i < runs.size(); ++i) {
        const bool chinese = i % 2 == 0;
        // Many rows are commands the program turns down, so a non-zero status is accepted; a
        // negative one fails the row.
        QVERIFY2(runs[i].status >= 0, qPrintable(runs[i].err));
        // The newline between the two streams keeps the last line of one from merging with the
        // first line of the other.
        const QString output = personTexts(runs[i].out + u'\n' + runs[i].err);
        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        // A silent run would otherwise pass, as the loop below would have no line to judge.
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines) {
            // Without this a path such as "  /dev/ttyS0" would fail the Chinese run. An indented
            // line that does hold Chinese is still judged, and so fails an English run.
            if (ports && line.startsWith(QLatin1String("  ")) && !hasChinese(line))
                continue;
            // In a Chinese run this asks for at least one Chinese character per line, so a
            // half-translated line gets through. The search for English fragments after the loop
            // is what catches it.
            QVERIFY2(hasChinese(line) == chinese, qPrintable(output));
        }
        for (const QRegularExpression &english : std::as_const(m_english))
            QVERIFY2(!chinese || !english.match(output).hasMatch(), qPrintable(english.pattern() + u'\n' + output));
    }
    // Keyed by whether the run was Chinese.
    const QHash<bool, QString> json{{true, runs[2].out}, {false, runs[3].out}};
    // Help stays plain text even with --json, so there are no objects to compare and the row ends
    // here.
    if (arguments.contains(QLatin1String("--help"))) {
        QVERIFY(QJsonDocument::fromJson(json[false].toUtf8()).isNull());
        return;
    }
    const QList<QJsonObject> english = scriptFields(json[false]);
    // Two lists of empty objects would compare equal. Asking for a field in the last object,
    // beyond the removed message, error and time, proves that real JSON was compared.
    QVERIFY2(!english.isEmpty() && !english.last().isEmpty(), qPrintable(json[false]));
    // Unequal, both runs' whole JSON: the fields compared leave out the message, which
    // says why a run went the other way.
    QVERIFY2(scriptFields(json[true]) == english, qPrintable(json[true] + u'\n' + json[false]));
}

// LANGUAGE first unless the locale is C, then LC_ALL, LC_MESSAGES and LANG.
void TestCliLanguage::languageFromTheEnvironment_data()
{
    QTest::addColumn<QStringList>("locale");
    QTest::addColumn<bool>("chinese");

    QTest::newRow("no language named") << QStringList{"LC_CTYPE=C.UTF-8"} << false;
    // Qt takes UTF-8 itself then; its notice of that is not shown.
    QTest::newRow("no locale variable at all") << QStringList{} << false;
    QTest::newRow("LANG=zh_CN.UTF-8") << QStringList{"LANG=zh_CN.UTF-8"} << true;
    // Traditional Chinese locales get the same Chinese texts: the test compares with one fixed
    // wording.
    QTest::newRow("LANG=zh_TW.UTF-8") << QStringList{"LANG=zh_TW.UTF-8"} << true;
    QTest::newRow("LANG=en_US.UTF-8") << QStringList{"LANG=en_US.UTF-8"} << false;
    // A language without a translation falls back to English.
    QTest::newRow("LANG=de_DE.UTF-8") << QStringList{"LANG=de_DE.UTF-8"} << false;
    QTest::newRow("LC_ALL=C.UTF-8 over LANG=zh_CN") << QStringList{"LC_ALL=C.UTF-8", "LANG=zh_CN.UTF-8"} << false;
    QTest::newRow("LC_ALL=zh_CN over LC_MESSAGES=C")
        << QStringList{"LC_ALL=zh_CN.UTF-8", "LC_MESSAGES=C", "LANG=C"} << true;
    QTest::newRow("LC_MESSAGES=zh_CN over LANG=en_US")
        << QStringList{"LC_MESSAGES=zh_CN.UTF-8", "LANG=en_US.UTF-8"} << true;
    QTest::newRow("LC_MESSAGES=C over LANG=zh_CN") << QStringList{"LC_MESSAGES=C", "LANG=zh_CN.UTF-8"} << false;
    QTest::newRow("LANGUAGE=zh_CN:en over LANG=en_US") << QStringList{"LANGUAGE=zh_CN:en", "LANG=en_US.UTF-8"} << true;
    // There is no French translation, so "fr:en" moves on to its next entry, en, and gives
    // English. In the row after it "fr" alone leaves nothing to use, and LANG decides for Chinese.
    QTest::newRow("LANGUAGE=fr:en over LANG=zh_CN") << QStringList{"LANGUAGE=fr:en", "LANG=zh_CN.UTF-8"} << false;
    QTest::newRow("LANGUAGE=fr over LANG=zh_CN") << QStringList{"LANGUAGE=fr", "LANG=zh_CN.UTF-8"} << true;
    // C.UTF-8 counts as the C locale despite its suffix, and so does POSIX in the next row; in
    // both LANGUAGE is ignored.
    QTest::newRow("LANGUAGE=zh_CN under LC_ALL=C.UTF-8") << QStringList{"LANGUAGE=zh_CN", "LC_ALL=C.UTF-8"} << false;
    QTest::newRow("LANGUAGE=zh_CN under LANG=POSIX")
        << QStringList{"LANGUAGE=zh_CN", "LANG=POSIX", "LC_CTYPE=C.UTF-8"} << false;
}

void TestCliLanguage::languageFromTheEnvironment()
{
    QFETCH(QStringList, locale);
    QFETCH(bool, chinese);
    // Without a command the program stops at once with status 2 and a short message, which is
    // enough to tell the language. The whole of err is compared, so a stray notice from Qt would
    // fail the row too.
    const Run run = cli({}, locale);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err,
        chinese ? QStringLiteral("param7316-cli: 请给出一个命令：ports、read、set、scan 或 commission\n"
                                 "运行 param7316-cli --help 可查看命令和选项。")
                : QStringLiteral("param7316-cli: give one command: ports, read, set, scan or commission\n") + TryHelp);
}

// On a terminal a Chinese character takes two columns: the descriptions in the help
// still start in one column, and every line fits 80 columns, in either language; an
// address is not broken.
void TestCliLanguage::helpColumnsLineUp()
{
    for (const QStringList &locale : {Chinese, English}) {
        const Run run = cli({"--help"}, locale);
        QCOMPARE(run.status, 0);
        // Collects the distinct columns at which descriptions start; one entry at the end means
        // they line up.
        QSet<qsizetype> columns;
        for (const QString &line : run.out.split(u'\n')) {
            // Widths are counted here with hasChinese() and not with CliHelp::columns(), so this
            // check stands on its own count.
            qsizetype lineWidth = 0;
            for (const QChar c : line)
                lineWidth += hasChinese(c) ? 2 : 1;
            // At most 79 columns, the same limit as in layout_data(), which leaves the last column
            // of an 80-column terminal free.
            QVERIFY2(lineWidth < 80, qPrintable(line));
            // Matches a line indented by exactly two spaces, up to the first gap of two or more
            // spaces before more text. "  --port <P>" is 12 columns and its gap 9, so the
            // description starts after 21. Continuation lines are indented deeper, do not match
            // and are skipped.
            static const QRegularExpression entry(QStringLiteral("^  \\S.*?  +(?=\\S)"));
            const QString head = entry.match(line).captured();
            if (head.isEmpty())
                continue;
            qsizetype width = 0;
            for (const QChar c : head)
                width += hasChinese(c) ? 2 : 1;
            columns << width;
        }
        // This also fails when no entry was found, so help in another shape cannot pass unnoticed.
        QVERIFY2(columns.size() == 1, qPrintable(run.out));
        const QString port = locale == Chinese
            ? QStringLiteral("  --port <P>         COM1-COM8（与窗口程序的映射相同）、设备路径、\n"
                             "                     rfc2217://主机:端口 或 tcp://主机:端口。\n")
            : QStringLiteral("  --port <P>         COM1-COM8 (mapped as in the window), a device path,\n"
                             "                     rfc2217://HOST:PORT or tcp://HOST:PORT.\n");
        QVERIFY2(run.out.contains(port), qPrintable(run.out));
    }
}

// Each range of double-width characters, with the characters on either side of it.
void TestCliLanguage::columns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("columns");
    // The qsizetype() casts are needed: Qt Test requires the streamed value to have the column's
    // exact type, and a bare 7 is an int.
    QTest::newRow("ASCII") << "port 5:" << qsizetype(7);
    // In the rows from here on the outer two characters take one column and the inner two take
    // two: 1 + 2 + 2 + 1 = 6. A range one character too long at one end would give 7, one too
    // short 5.
    QTest::newRow("Hangul Jamo") << QStringLiteral("\u10FF\u1100\u115F\u1160") << qsizetype(6);
    QTest::newRow("CJK radicals to Yi") << QStringLiteral("\u2E7F\u2E80\uA4CF\uA4D0") << qsizetype(6);
    QTest::newRow("Hangul syllables") << QStringLiteral("\uABFF\uAC00\uD7A3\uD7A4") << qsizetype(6);
    QTest::newRow("CJK compatibility ideographs") << QStringLiteral("\uF8FF\uF900\uFAFF\uFB00") << qsizetype(6);
    QTest::newRow("CJK compatibility forms") << QStringLiteral("\uFE2F\uFE30\uFE4F\uFE50") << qsizetype(6);
    // U+FF61 starts the half-width forms, which take one column although hasChinese() matches
    // them. U+FEFF is counted as one column as well.
    QTest::newRow("full-width forms") << QStringLiteral("\uFEFF\uFF00\uFF60\uFF61") << qsizetype(6);
    QTest::newRow("full-width signs") << QStringLiteral("\uFFDF\uFFE0\uFFE6\uFFE7") << qsizetype(6);
}

void TestCliLanguage::columns()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, columns);
    QCOMPARE(CliHelp::columns(text), columns);
}

void TestCliLanguage::wrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("width");
    QTest::addColumn<QStringList>("lines");
    // Exactly 7 columns in a width of 7: the limit itself still fits.
    QTest::newRow("fits") << "one two" << qsizetype(7) << QStringList{"one two"};
    // The space at the break belongs to neither line.
    QTest::newRow("at a space") << "one two three" << qsizetype(7) << QStringList{"one two", "three"};
    QTest::newRow("a word wider than the line") << "abcdefgh" << qsizetype(3) << QStringList{"abc", "def", "gh"};
    // Still one character a line, not none: the wrapping ends.
    QTest::newRow("a character wider than the line") << "甲乙" << qsizetype(1) << QStringList{"甲", "乙"};
    // Two characters fill the 4 columns, and the break needs no space.
    QTest::newRow("beside CJK") << "甲乙丙" << qsizetype(4) << QStringList{"甲乙", "丙"};
    // "甲（乙" would fill the 6 columns but leave "）" to start the next line, and breaking after "（"
    // would leave it at a line's end. So the break moves back to after "甲", and "（乙）" takes 6
    // columns by itself.
    QTest::newRow("not before closing nor after opening punctuation")
        << "甲（乙）丙" << qsizetype(6) << QStringList{"甲", "（乙）", "丙"};
    QTest::newRow("not inside an address")
        << "甲乙丙丁 rfc2217://主机" << qsizetype(20) << QStringList{"甲乙丙丁", "rfc2217://主机"};
    // Not an address without a scheme: the CJK before "://" may still break.
    QTest::newRow("CJK right before ://")
        << "设备://主机" << qsizetype(3) << QStringList{"设", "备", "://", "主", "机"};
    // The break comes before the scheme, not inside it. The address needs 14 columns and has only
    // 10, so it is then cut like any word wider than the line.
    QTest::newRow("a scheme starts after CJK")
        << "设备rfc2217://主机" << qsizetype(10) << QStringList{"设备", "rfc2217://", "主机"};
}

void TestCliLanguage::wrap()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, width);
    QFETCH(QStringList, lines);
    QCOMPARE(CliHelp::wrap(text, width), lines);
}

// The parser's help as it comes (descriptions wrapped at its own width) laid out again.
void TestCliLanguage::layout_data()
{
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("laidOut");
    // The longest name, "--long", sets the column: 2 of indent, 6 of name and 2 of gap put both
    // descriptions after 10 columns. The heading passes through unchanged.
    QTest::newRow("names in one column") << "Options:\n  -a  one\n  --long  two"
                                         << "Options:\n  -a      one\n  --long  two";
    // Joining the lines puts a space between words; the next row shows that none is added between
    // Chinese characters, where it would be a visible gap.
    QTest::newRow("a description's next line, after a word") << "  -a  one\n      two"
                                                             << "  -a  one two";
    QTest::newRow("a description's next line, between CJK characters") << "  -a  甲乙\n      丙丁"
                                                                       << "  -a  甲乙丙丁";
    // 79 columns a line: 6 for the names, 73 for the text (36 CJK characters).
    QTest::newRow("a long description wrapped, the next lines indented") << QString(
        "  -a  " + QString(80, u'x')) << QString("  -a  " + QString(73, u'x') + "\n      " + QString(7, u'x'));
    // 36 characters take 72 of the 73 columns and a 37th would need 74, so one column stays empty
    // and 4 characters wrap.
    QTest::newRow("a long CJK description wrapped") << QString(
        "  -a  " + QString(40, u'甲')) << QString("  -a  " + QString(36, u'甲') + "\n      " + QString(4, u'甲'));
}

void TestCliLanguage::layout()
{
    QFETCH(QString, help);
    QFETCH(QString, laidOut);
    QCOMPARE(CliHelp::layout(help), laidOut);
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliLanguage)
#include "tst_clilanguage.moc"
