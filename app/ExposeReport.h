#pragma once

#include <QObject>

class QWidget;

// Prints "exposed" once the window is first on screen, for timing start-up from outside;
// only when PARAM7316_REPORT_EXPOSED is set.
class ExposeReport : public QObject
{
    Q_OBJECT

public:
    // Call before the window is shown.
    static void watch(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
