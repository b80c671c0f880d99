#include "CliLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
// "zh_CN.UTF-8", "zh_TW", "zh@variant" and "zh" all speak zh.
QString languageOf(const QString &locale)
{
    qsizetype end = 0;
    while (end < locale.size() && locale.at(end).isLetter())
        ++end;
    return locale.left(end).toLower();
}

// A script that asks for C wants the plain texts, whatever LANGUAGE says.
bool isC(const QString &locale)
{
    return locale == u"C" || locale == u"POSIX" || locale.startsWith(u"C.");
}

void installTranslator(const QString &name, const QString &directory)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(name, directory))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
}

bool CliLanguage::chinese()
{
    const QString chinese = QStringLiteral("zh");
    QString messages;
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = qEnvironmentVariable(variable);
        if (!messages.isEmpty())
            break;
    }
    if (messages.isEmpty())
        return languageOf(QLocale::system().uiLanguages().value(0)) == chinese;
    if (isC(messages))
        return false;
    // The first language of the list that there are texts for: ours, or English.
    for (const QString &entry : qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts)) {
        const QString language = languageOf(entry);
        if (language == chinese)
            return true;
        if (language == u"en")
            return false;
    }
    return languageOf(messages) == chinese;
}

void CliLanguage::install()
{
    if (!chinese())
        return;
    installTranslator(QStringLiteral("param7316-cli_zh_CN"), QStringLiteral(":/i18n"));
    installTranslator(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
