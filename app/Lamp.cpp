/*
 * A new colour schedules a repaint; an equal one does nothing.
 */
#include "Lamp.h"

#include <QPainter>

Lamp::Lamp(QWidget *parent)
    : QWidget(parent)
{
}

void Lamp::setFillColor(const QColor &color)
{
    if (color == m_fill)
        return;
    m_fill = color;
    update();
}

void Lamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(m_fill);
    const int side = qMin(width(), height()) - 1;
    // Set in by half a pixel, the 1-pixel pen stays inside: at 33 by 33, side is 32 and the ring
    // spans 0 to 33.
    painter.drawEllipse(QRectF(0.5, 0.5, side, side));
}
