#include "NoIconTheme.h"

#include <QIcon>

namespace {
// A folder among the program's compiled-in resources that holds nothing: searching it
// asks no file system.
const QString Nowhere = QStringLiteral(":/no-icon-theme");
}

namespace NoIconTheme {
// An empty list does not hold: Qt fills in the desktop's folders again the next time it
// reads it. Neither does a theme name that exists nowhere: Qt then searches its default
// theme instead, in the same folders.
void install()
{
    QIcon::setThemeSearchPaths({Nowhere});
    // Where icons outside any theme are looked for (/usr/share/pixmaps).
    QIcon::setFallbackSearchPaths({Nowhere});
}
}
