/*
 * Centres windows on their screen, paints a window and its label-like children in the button face
 * colour, measures colour contrast, and installs the widget message box behind MsgBox. That
 * handler shows the text as plain text with line ends made uniform, maps the style's icon bits to
 * a QMessageBox icon, offers only OK, and returns 1.
 */
#include "WindowHelpers.h"

#include "MessageBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

void CenterForm(QWidget& window) {
    // Falls back to the primary screen for a window not yet placed on one; with no screen at all,
    // the window stays where it is.
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = window.frameGeometry();
    // Computed as real numbers, as the window's outer size may be odd.
    const double left = area.left() + (area.width() - frame.width()) / 2.0;
    const double top = area.top() + (area.height() - frame.height()) / 2.0;
    // The cast truncates: a 1920-wide area and an 801-wide frame give 559.5, and the window moves
    // to 559.
    window.move(static_cast<int>(left), static_cast<int>(top));
}

namespace {
void SetBackground(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}
} // namespace

void SetFaceColor(QWidget& window) {
    const QColor face = QApplication::palette().color(QPalette::Button);
    SetBackground(&window, face);
    // findChildren searches every level, so controls inside group boxes are painted too; other
    // kinds of widget keep their own palette.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) ||
            qobject_cast<QGroupBox*>(child) || qobject_cast<QLabel*>(child))
            SetBackground(child, face);
    }
}

namespace {
// Relative luminance of an sRGB colour: each channel made linear, weighted by the eye's response.
double Luminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // Adding 0.05 to each luminance keeps the ratio finite for black; black on white gives 1.05 /
    // 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {
QString ForDisplay(QString text) {
    // Bare CR and CR LF both end a line on screen.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
} // namespace

void InstallWidgetMessageBoxes() {
    setMessageBoxHandler([](const MessageBoxRequest& r) {
        QMessageBox box;
        box.setWindowTitle(r.title);
        box.setText(ForDisplay(r.text));
        box.setTextFormat(Qt::PlainText);
        // 0x70 keeps only the icon bits (16, 32, 48 and 64 all fall within it), so button bits are
        // ignored and any other icon value shows no icon.
        switch (r.style & 0x70) {
        case MsgStyle::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgStyle::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MsgStyle::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgStyle::Information:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return 1;
    });
}
