#pragma once

#include <QIcon>
#include <QObject>

class QWidget;

// Gives the program its window icon once the window has been drawn the first time.
// Reading the icon's images makes Qt load every image-format plugin (about 13 ms and
// 1.4 MB with Qt 6.4); done before the window shows, that delays its first drawing.
class LateWindowIcon : public QObject
{
    Q_OBJECT

public:
    // The images are read from the PNG files in `directory`. Call before window->show().
    static void install(QWidget *window, const QString &directory);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LateWindowIcon(QObject *parent, const QString &directory);
    void apply();

    QString m_directory;
    bool m_applied = false;
};
