#include "PickList.h"

#include <QLineEdit>

#include <limits>

PickList::PickList(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    // The field takes any length, as the operator may type it: the set frame carries it.
    lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    // QComboBox turns Enter and focus-out in its field into an insertion or an
    // activation of a matching entry; a typed text must stay just text.
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    connect(this, &QComboBox::activated, this, &PickList::Click);
}

void PickList::showText(const QString &text)
{
    const QSignalBlocker blocker(this);
    setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    setEditText(text);
}

void PickList::showPopup()
{
    emit aboutToDropDown();
    QComboBox::showPopup();
}
