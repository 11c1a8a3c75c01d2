#pragma once
#include <QAbstractButton>

// The window's push button: a caption, an enabled state, a click and a pointer-movement event.
class SuitePushButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SuitePushButton(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }

    QSize sizeHint() const override;

    static constexpr int kFocusRingPx = 2;

Q_SIGNALS:
    void Click();
    void MouseMove();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool hovered_ = false;
};
