// The floor for start-up and memory: the window's twenty controls at their places with
// their captions, lists and fonts, shown, and nothing else: no serial control, no
// translation, no handlers.
#include "Form1Controls.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    Form1Controls controls;
    controls.createControls(&window);
    controls.fillLists();
    window.show();
    return app.exec();
}
