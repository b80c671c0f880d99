#pragma once

#include <QString>

// The one language of a run: Simplified Chinese under a zh locale, English otherwise,
// chosen from the environment as gettext programs choose it.
class CliLanguage
{
public:
    // LANGUAGE first unless the locale is C, then LC_ALL, LC_MESSAGES and LANG; the
    // system's own language where none of them is set (Windows).
    static bool chinese();
    // Installs the CLI's translations and Qt's own (the command-line parser's texts) for
    // that language. Without Qt's translations installed, the parser's texts stay English.
    static void install();
};
