#include "PointerFeedback.h"

#include "Form1.h"

#include <QLineEdit>
#include <QMouseEvent>

namespace {
class MouseMoveWatcher : public QObject {
public:
    MouseMoveWatcher(QWidget* widget, std::function<void()> handler)
        : QObject(widget), widget_(widget), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::MouseMove) {
            // A move that one of the widget's controls ignored travels on to the widget; it was not over
            // the widget itself (a push button, or the progress bar that has no rule of its own).
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            QWidget* child = widget_->childAt(pos);
            if (!child || child->testAttribute(Qt::WA_TransparentForMouseEvents))
                handler_();
        }
        return false;
    }

private:
    QWidget* widget_;
    std::function<void()> handler_;
};
} // namespace

void OnMouseMove(QWidget* widget, std::function<void()> handler) {
    widget->setMouseTracking(true);
    widget->installEventFilter(new MouseMoveWatcher(widget, std::move(handler)));
}

void Form1::InstallPointerFeedback() {
    const auto hand = [this] { setMousePointer(MousePointer::Custom); };
    const auto handUnlessBusy = [this] {
        if (mousePointer() != MousePointer::Hourglass)
            setMousePointer(MousePointer::Custom);
    };
    const auto arrowUnlessBusy = [this] {
        if (mousePointer() != MousePointer::Hourglass)
            setMousePointer(MousePointer::Default);
    };

    // Only the fetch buttons replace the busy shape: one of them is the running fetch's Stop.
    for (SuitePushButton* b : {PushButton10, PushButton2})
        connect(b, &SuitePushButton::MouseMove, this, hand);
    for (SuitePushButton* b : {PushButton3, PushButton4, PushButton6, PushButton7, PushButton8})
        connect(b, &SuitePushButton::MouseMove, this, handUnlessBusy);
    connect(ListView1, &ReportListView::MouseMove, this, arrowUnlessBusy);
    for (QWidget* w : std::initializer_list<QWidget*>{this, Frame2, Frame5, Frame6, lblLabels[0],
                                                      lblLabels[1], Option3, Option4, Option5, Option6,
                                                      Option7, Option8, Option9, Text1, Text2, txtSearch})
        OnMouseMove(w, arrowUnlessBusy);
    // ProgressBar1 has no rule: over it the pointer keeps the shape last set.
}

void WindowPointer::set(MousePointer shape) {
    if (shape == shape_)
        return;
    shape_ = shape;
    apply();
}

void WindowPointer::reset() {
    shape_ = MousePointer::Default;
    hasIcon_ = false;
    window_->unsetCursor();
}

void WindowPointer::apply() {
    // The shape is the window's as a whole: it shows over every control.
    const auto children = window_->findChildren<QWidget*>();
    if (shape_ == MousePointer::Default) {
        window_->unsetCursor();
        for (QWidget* w : children)
            if (!w->isWindow())
                w->unsetCursor();
        // Text boxes show their own text pointer again.
        for (QLineEdit* e : window_->findChildren<QLineEdit*>())
            e->setCursor(Qt::IBeamCursor);
        return;
    }
    const QCursor cursor = shape_ == MousePointer::Hourglass ? QCursor(Qt::WaitCursor)
                           : hasIcon_                        ? icon_
                                                             : QCursor(Qt::ArrowCursor);
    window_->setCursor(cursor);
    for (QWidget* w : children)
        if (!w->isWindow())
            w->setCursor(cursor);
}
