#include "DisplayKey.h"
#include "Form1.h"
#include "LateWindowIcon.h"
#include "LocaleNotice.h"
#include "NoIconTheme.h"
#include "QtTranslation.h"
#include "SerialControl.h"
#include "SingleWindow.h"
#include "WindowCommandLine.h"

#include <QApplication>
#include <QProcessEnvironment>

int main(int argc, char *argv[])
{
    // Answered without a window, so without a display.
    if (WindowCommandLine::asksForText(argc, argv)) {
        LocaleNotice::mute();
        const QCoreApplication text(argc, argv);
        LocaleNotice::unmute();
        WindowCommandLine::process(text);
    }
    const QString displayOption = WindowCommandLine::displayOption(argc, argv);
    LocaleNotice::mute();
    QApplication app(argc, argv);
    LocaleNotice::unmute();
    const WindowCommandLine::Start start = WindowCommandLine::process(app);
    QApplication::setApplicationName(Form1::AppTitle);
    QtTranslation::install();
    // The program shows no theme icon, and no menu or box is to wait for the theme's.
    NoIconTheme::install();
    // Wayland compositors take the icon from the installed desktop entry, named here.
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));
    // A second start on the same display brings the running window to the front instead
    // of a second one, unless a new one is asked for.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!displayOption.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), displayOption);
    SingleWindow single(DisplayKey::of(QGuiApplication::platformName(), environment));
    if (start == WindowCommandLine::Start::NewWindow)
        single.takeFreePlace();
    else if (single.handOver())
        return 0;

    Form1 window(new SerialControl);
    // Every size rendered from the desktop icon.
    LateWindowIcon::install(&window, QStringLiteral(":/icon"));
    single.place(&window);
    window.show();
    single.serve(&window);
    return app.exec();
}
