#include "FormDriver.h"

#include "Form1.h"
#include "Lamp.h"
#include "PickList.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace FormDriver {

void pick(PickList *list, const QString &text)
{
    const int row = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    Q_ASSERT(row >= 0);
    list->showPopup();
    QAbstractItemView *view = list->view();
    view->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

// One key event per character, carrying its text, so that any character can be typed.
void type(PickList *list, const QString &text)
{
    list->setFocus();
    QLineEdit *field = list->lineEdit();
    field->selectAll();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString key = text.mid(i, length);
        i += length - 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(field, &release);
    }
}

QString portPanel(const Form1 &form)
{
    const auto shows = [&form](bool open) {
        return form.PortToggle == open && form.PortReady == (open ? 1 : 0)
            && form.Command1->text() == (open ? QStringLiteral("关闭串口") : QStringLiteral("打开串口"))
            && form.Shape1->fillColor() == (open ? QColor(0, 255, 0) : QColor(255, 0, 0));
    };
    if (shows(true))
        return QStringLiteral("open");
    if (shows(false))
        return QStringLiteral("closed");
    return QStringLiteral("toggle %1, ready %2, caption %3, lamp %4")
        .arg(form.PortToggle)
        .arg(form.PortReady)
        .arg(form.Command1->text(), form.Shape1->fillColor().name());
}

void closeNextModal(ModalBox *seen, int timeoutMs)
{
    auto *clock = new QElapsedTimer;
    clock->start();
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box && clock->elapsed() < timeoutMs)
            return;
        poll->stop();
        poll->deleteLater();
        delete clock;
        if (!box)
            return;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->hasIcon = box->icon() != QMessageBox::NoIcon;
        seen->width = box->width();
        for (QAbstractButton *button : box->buttons())
            seen->buttons << button->text();
        box->buttons().first()->click();
    });
    poll->start();
}

}
