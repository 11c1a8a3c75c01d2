#pragma once
#include <QWidget>

// The window's progress bar: a maximum, a value and a caption drawn over the bar.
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

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int max_ = 100;
    int value_ = 0;
    QString text_;
};
