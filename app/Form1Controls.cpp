/*
 * Builds the form in two steps: createControls makes the widgets and stores them in the members,
 * then fillLists loads the drop-downs through those members, so it must run second. Widgets belong
 * to their frame or to the form through Qt parenting, and the members are plain pointers that
 * delete nothing. No signal is connected here; the window class does that afterwards.
 */
#include "Form1Controls.h"

#include "AddressList.h"
#include "BaudTable.h"
#include "Lamp.h"
#include "PickList.h"
#include "PortMap.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace {
// The parent goes last, as in QLabel(text, parent), and owns the new widget. Geometry is relative
// to that parent: Command1 at (360, 64) inside Frame1 at (32, 16) lies at (392, 80) on the form.
template<typename W, typename... Args> W *place(QWidget *parent, const char *name, QRect geometry, Args &&...args)
{
    auto *widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}
}

const QString Form1Controls::Title = QStringLiteral("7316 参数设置");
const QString Form1Controls::OpenCaption = QStringLiteral("打开串口");
const QString Form1Controls::CloseCaption = QStringLiteral("关闭串口");

// Places and sizes are those of the 96 dpi layout; nothing follows a resize.
void Form1Controls::createControls(QWidget *form)
{
    form->setObjectName(QStringLiteral("Form1"));
    form->setWindowTitle(Title);
    form->setGeometry(151, 163, 577, 492);
    form->setFixedSize(577, 492);

    Frame1 = place<QGroupBox>(form, "Frame1", {32, 16, 513, 145}, QStringLiteral("上位机设置"));
    Label1 = place<QLabel>(Frame1, "Label1", {64, 32, 81, 17}, QStringLiteral("波特率"));
    Combo1 = place<PickList>(Frame1, "Combo1", {120, 24, 185, 20});
    Label2 = place<QLabel>(Frame1, "Label2", {64, 80, 65, 17}, QStringLiteral("COM口"));
    Combo2 = place<PickList>(Frame1, "Combo2", {120, 72, 185, 20});
    Shape1 = place<Lamp>(Frame1, "Shape1", {384, 16, 33, 33});
    Command1 = place<QPushButton>(Frame1, "Command1", {360, 64, 81, 33}, OpenCaption);

    Frame2 = place<QGroupBox>(form, "Frame2", {32, 184, 513, 265}, QStringLiteral("下位机设置"));
    Label3 = place<QLabel>(Frame2, "Label3", {56, 32, 81, 17}, QStringLiteral("返回数据"));
    Text1 = place<QLineEdit>(Frame2, "Text1", {144, 24, 233, 25});
    Label4 = place<QLabel>(Frame2, "Label4", {56, 80, 65, 17}, QStringLiteral("地址"));
    Combo3 = place<PickList>(Frame2, "Combo3", {160, 80, 169, 20});
    Label5 = place<QLabel>(Frame2, "Label5", {56, 120, 65, 17}, QStringLiteral("波特率"));
    Combo4 = place<PickList>(Frame2, "Combo4", {160, 120, 169, 20});
    Label6 = place<QLabel>(Frame2, "Label6", {56, 160, 49, 17}, QStringLiteral("读出地址"));
    Text2 = place<QLineEdit>(Frame2, "Text2", {160, 160, 169, 25});
    Label7 = place<QLabel>(Frame2, "Label7", {56, 200, 81, 25}, QStringLiteral("读出波特率"));
    Text3 = place<QLineEdit>(Frame2, "Text3", {160, 200, 169, 25});
    Command2 = place<QPushButton>(Frame2, "Command2", {368, 80, 81, 65}, QStringLiteral("设置"));
    Command4 = place<QPushButton>(Frame2, "Command4", {368, 160, 81, 65}, QStringLiteral("读出"));

    for (QPushButton *button : {Command1, Command2, Command4})
        button->setAutoDefault(false);
    // QLineEdit stops at 32767 characters by default. Form1 reads the reply back out of Text1, so
    // text cut off there would be lost to decoding.
    for (QLineEdit *box : {Text1, Text2, Text3})
        box->setMaxLength(std::numeric_limits<int>::max());
    Shape1->setFillColor(ClosedColor);

    // Each call links one neighbouring pair, so the pairs must be set from front to back: Command4
    // to Command2, then Command2 to Command1, and so on.
    QWidget *order[] = {Command4, Command2, Command1, Combo1, Combo2, Combo3, Combo4, Text1, Text2, Text3};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    Command4->setFocus();
}

void Form1Controls::fillLists()
{
    Combo1->addItems(BaudTable::settingsList());
    Combo1->showText(BaudTable::DefaultSettings);
    // Ports are added in ascending order without gaps, so a port's row is port - PortMap::First;
    // Form1::describePorts sets its tooltips by that row.
    for (int port = PortMap::First; port <= PortMap::Last; ++port)
        Combo2->addItem(PortMap::nameFor(port));
    Combo2->showText(PortMap::nameFor(PortMap::First));
    Combo3->addItems(AddressList::entries());
    Combo3->showText(AddressList::entries().first());
    Combo4->addItems(BaudTable::settingsList());
    Combo4->showText(BaudTable::DefaultSettings);
}
