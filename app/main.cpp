#include "Form1.h"
#include "LateWindowIcon.h"
#include "LocaleNotice.h"
#include "QtTranslation.h"
#include "SerialControl.h"
#include "SingleWindow.h"
#include "WindowCommandLine.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Answered without a window, so without a display.
    if (WindowCommandLine::asksForText(argc, argv)) {
        LocaleNotice::mute();
        const QCoreApplication text(argc, argv);
        LocaleNotice::unmute();
        WindowCommandLine::process(text);
    }
    LocaleNotice::mute();
    QApplication app(argc, argv);
    LocaleNotice::unmute();
    WindowCommandLine::process(app);
    QApplication::setApplicationName(Form1::AppTitle);
    QtTranslation::install();
    // Wayland compositors take the icon from the installed desktop entry, named here.
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));
    // A second start brings the running window to the front instead of a second one.
    SingleWindow single;
    if (single.handOver())
        return 0;

    Form1 window(new SerialControl);
    // Every size rendered from the desktop icon.
    LateWindowIcon::install(&window, QStringLiteral(":/icon"));
    window.show();
    single.serve(&window);
    return app.exec();
}
