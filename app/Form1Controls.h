#pragma once

#include <QColor>
#include <QString>

class Lamp;
class PickList;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The window's twenty controls at their places, with their captions and their lists
// filled: all that shows before any handler or serial control is attached.
class Form1Controls
{
public:
    static const QString Title;
    static const QString OpenCaption;
    static const QString CloseCaption;
    static constexpr QColor ClosedColor{255, 0, 0};
    static constexpr QColor OpenColor{0, 255, 0};

    // Creates the controls on form, which takes their ownership.
    void createControls(QWidget *form);
    // Fills the lists and shows a text in each, without picking an entry.
    void fillLists();

    QGroupBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    PickList *Combo1 = nullptr;
    QLabel *Label2 = nullptr;
    PickList *Combo2 = nullptr;
    Lamp *Shape1 = nullptr;
    QPushButton *Command1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *Label4 = nullptr;
    PickList *Combo3 = nullptr;
    QLabel *Label5 = nullptr;
    PickList *Combo4 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *Text2 = nullptr;
    QLabel *Label7 = nullptr;
    QLineEdit *Text3 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command4 = nullptr;
};
