#pragma once
#include <QGroupBox>

// A frame: an etched border with its caption set into the top edge, filled with the window's
// background colour (children are placed by position inside it).
class FrameBox : public QGroupBox {
    Q_OBJECT
public:
    FrameBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

protected:
    void paintEvent(QPaintEvent*) override;
};
