#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Form1;
class PickList;

// Acts on the window as an operator would.
namespace FormDriver {
// Drops the list down and picks the entry with the given text with the keyboard.
void pick(PickList *list, const QString &text);
// Types into the list's field, replacing what it shows.
void type(PickList *list, const QString &text);
// What the port panel shows: "open" or "closed" when toggle, flag, caption and lamp
// agree, otherwise each of them, so that a failed comparison says which one is off.
QString portPanel(const Form1 &form);

struct ModalBox
{
    QString title;
    QString text;
    QStringList buttons;
    bool hasIcon = true;
    int width = 0;
};
// Closes the next modal box that shows up within timeoutMs and reports what it showed.
void closeNextModal(ModalBox *seen, int timeoutMs = 5000);
}
