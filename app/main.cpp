#include "ExposeReport.h"
#include "Form1.h"
#include "QtTranslation.h"
#include "RoutedComm.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(Form1::AppTitle);
    QtTranslation::install();
    // Every size rendered from the desktop icon; Wayland compositors take the icon from
    // the installed desktop entry, named here.
    QIcon icon;
    for (const QFileInfo &png : QDir(QStringLiteral(":/icon")).entryInfoList())
        icon.addFile(png.filePath());
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));

    Form1 window(new RoutedComm);
    ExposeReport::watch(&window);
    window.show();
    return app.exec();
}
