// A one-label window for comparison: a bare Qt Widgets window with one label that shows
// the tool's Chinese title, and nothing else.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("7316 参数设置"));
    label.setWindowTitle(QStringLiteral("7316 参数设置"));
    label.resize(577, 492);
    label.show();
    return app.exec();
}
