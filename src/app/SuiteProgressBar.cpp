/*
 * Keeps a progress bar's maximum, value and caption, telling accessibility of each change at once
 * but drawing at most once per kRepaintMs. A setter that changes something calls scheduleRepaint,
 * which paints now or starts the single-shot timer for the rest of the interval; a full paint
 * restarts the clock and cancels the timer.
 */
#include "SuiteProgressBar.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

SuiteProgressBar::SuiteProgressBar(QWidget* parent) : QWidget(parent) {
    QFont f(QStringLiteral("Arial"), 9);
    f.setBold(true);
    setFont(f);
    repaintTimer_.setSingleShot(true);
    connect(&repaintTimer_, &QTimer::timeout, this, [this] { update(); });
}

void SuiteProgressBar::scheduleRepaint() {
    if (repaintTimer_.isActive())
        return; // the pending repaint will show this change too
    // Before the first paint the clock is invalid and counts as a full interval, so the first
    // change draws at once; a paint 15 ms ago starts the timer for 25 ms.
    const qint64 since = lastPaint_.isValid() ? lastPaint_.elapsed() : kRepaintMs;
    if (since >= kRepaintMs)
        update();
    else
        repaintTimer_.start(int(kRepaintMs - since));
}

// A screen reader hears of each change at once, whatever the drawing's pace.
void SuiteProgressBar::announceValue() {
    QAccessibleValueChangeEvent event(this, value_);
    QAccessible::updateAccessibility(&event);
}

void SuiteProgressBar::setMax(int max) {
    if (max == max_)
        return;
    max_ = max;
    announceValue(); // the share of the bar changed
    scheduleRepaint();
}

void SuiteProgressBar::setValue(int value) {
    if (value == value_)
        return;
    value_ = value;
    announceValue();
    scheduleRepaint();
}

void SuiteProgressBar::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    QAccessibleEvent event(this, QAccessible::NameChanged); // the caption is the bar's name
    QAccessible::updateAccessibility(&event);
    scheduleRepaint();
}

void SuiteProgressBar::paintEvent(QPaintEvent* e) {
    // Only a paint of the whole bar restarts the clock, since a partial one leaves the rest as
    // drawn before.
    if (e->rect().contains(rect())) {
        lastPaint_.start();
        repaintTimer_.stop(); // this drawing shows every change so far
    }
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(0xF4, 0xF4, 0xF4));
    // A maximum of 0 or below draws an empty bar, and values outside 0..max are held to its ends.
    // On a bar 200 px wide, r is 199 wide and half fills int(198 * 0.5) = 99 px inside the border.
    const double share = max_ > 0 ? std::clamp(double(value_) / max_, 0.0, 1.0) : 0.0;
    const QRect filled(r.left() + 1, r.top() + 1, int((r.width() - 1) * share), r.height() - 1);
    if (filled.width() > 0) {
        QLinearGradient g(filled.topLeft(), filled.bottomLeft());
        g.setColorAt(0, QColor(0x8F, 0xD1, 0x7C));
        g.setColorAt(1, QColor(0x3E, 0x9C, 0x2E));
        p.fillRect(filled, g);
    }
    p.setPen(QColor(0x8A, 0x8A, 0x8A));
    p.drawRect(r);
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text_);
}
