#pragma once

#include <QComboBox>

// An editable drop-down list whose only event is a pick from its entries: typing, Enter
// and leaving the field neither add an entry nor count as a pick.
class PickList : public QComboBox
{
    Q_OBJECT

public:
    explicit PickList(QWidget *parent = nullptr);

    // Shows a text without picking anything; the entry it matches, if any, becomes the
    // place from which the arrow keys move.
    void showText(const QString &text);
    void showPopup() override;

signals:
    void Click();
    void aboutToDropDown();
};
