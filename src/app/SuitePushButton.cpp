#include "SuitePushButton.h"

#include "WindowHelpers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
// The focus ring in black or in white, whichever stands further apart from both ends of the face it
// lies on. Against any single colour the better of the two has a contrast of at least 4.5:1.
QColor RingColour(const QColor& top, const QColor& bottom) {
    const auto worst = [&](const QColor& ink) {
        return std::min(ContrastRatio(ink, top), ContrastRatio(ink, bottom));
    };
    return worst(Qt::black) >= worst(Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
}
} // namespace

SuitePushButton::SuitePushButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
    setText(caption);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(11.25);
    f.setBold(true);
    setFont(f);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &SuitePushButton::Click);
}

QSize SuitePushButton::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 24, fm.height() + 12);
}

void SuitePushButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor top(0xF6, 0xF8, 0xFB), bottom(0xDC, 0xE3, 0xEC);
    if (!isEnabled()) {
        top = bottom = QColor(0xEE, 0xEE, 0xEE);
    } else if (isDown()) {
        std::swap(top, bottom);
    } else if (hovered_) {
        top = QColor(0xFF, 0xF7, 0xE0);
        bottom = QColor(0xFF, 0xE3, 0xA8);
    }
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    p.fillPath(path, g);
    p.setPen(QPen(isEnabled() ? QColor(0x7A, 0x8A, 0x9E) : QColor(0xB8, 0xB8, 0xB8), 1));
    p.drawPath(path);
    if (hasFocus()) {
        // A solid ring 2 px wide, drawn without smoothing so that every pixel of it has the full
        // contrast: a keyboard user sees at a glance which button Space or Enter would press.
        const QRect outer = rect().adjusted(3, 3, -3, -3);
        QPainterPath ring;
        ring.addRect(outer);
        ring.addRect(outer.adjusted(kFocusRingPx, kFocusRingPx, -kFocusRingPx, -kFocusRingPx));
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillPath(ring, RingColour(top, bottom));
        p.setRenderHint(QPainter::Antialiasing);
    }
    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(0xA0, 0xA0, 0xA0));
    p.setFont(font());
    p.drawText(rect().translated(isDown() ? 1 : 0, isDown() ? 1 : 0), Qt::AlignCenter, text());
}

void SuitePushButton::mouseMoveEvent(QMouseEvent* e) {
    Q_EMIT MouseMove();
    QAbstractButton::mouseMoveEvent(e);
}

void SuitePushButton::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void SuitePushButton::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}
