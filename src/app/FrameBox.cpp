/*
 * Paints a group box as a flat etched frame. It fills with the window colour, draws a grey border
 * with a white line one pixel offset, and, when there is a caption, clears a patch of the top edge
 * for it.
 */
#include "FrameBox.h"

#include <QPainter>

void FrameBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QFontMetrics fm(font());
    // Half the font height, so the top edge runs through the caption's middle.
    const int top = fm.height() / 2;
    const QRect border = rect().adjusted(0, top, -1, -1);
    p.setPen(QColor(0xA0, 0xA0, 0xA0));
    p.drawRect(border);
    p.setPen(Qt::white);
    p.drawRect(border.adjusted(1, 1, 1, 1));
    if (title().isEmpty())
        return;
    const int textWidth = fm.horizontalAdvance(title());
    const QRect textRect(6, 0, textWidth + 4, fm.height());
    p.fillRect(textRect, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(textRect, Qt::AlignCenter, title());
}
