#include "ExposeReport.h"
#include "Form1.h"
#include "QtTranslation.h"
#include "SerialComm.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(Form1::AppTitle);
    QtTranslation::install();

    Form1 window(new SerialComm);
    ExposeReport::watch(&window);
    window.show();
    return app.exec();
}
