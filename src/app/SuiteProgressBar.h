#pragma once
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// The window's progress bar: a maximum, a value and a caption drawn over the bar (read by a screen
// reader as a progress bar named by its caption, app/Accessibility.cpp).
// The properties change at once; the drawing follows at a bar's pace (at most once per
// kRepaintMs), since a reading sets them for every message and yields after each.
class SuiteProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit SuiteProgressBar(QWidget* parent = nullptr);

    int Max() const { return max_; }
    void setMax(int max);
    int Value() const { return value_; }
    void setValue(int value);
    QString Text() const { return text_; }
    void setText(const QString& text);

    static constexpr int kRepaintMs = 40;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void scheduleRepaint();
    void announceValue();

    int max_ = 100;
    int value_ = 0;
    QString text_;
    QElapsedTimer lastPaint_;
    QTimer repaintTimer_;
};
