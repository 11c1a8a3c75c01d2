#pragma once
#include <QCursor>
#include <QWidget>
#include <functional>

// Mouse pointer shapes of a window.
enum class MousePointer { Default = 0, Hourglass = 11, Custom = 99 };

// A window's pointer: one shape shown over the window and all its controls, and the custom image (the
// hand) that the Custom shape shows. With the default shape the text boxes show their text pointer.
class WindowPointer {
public:
    explicit WindowPointer(QWidget* window) : window_(window) {}
    MousePointer shape() const { return shape_; }
    void set(MousePointer shape);
    void setIcon(const QCursor& cursor) {
        icon_ = cursor;
        hasIcon_ = true;
    }
    bool hasIcon() const { return hasIcon_; }
    // Back to the default shape without an image (a window shown afresh).
    void reset();

private:
    void apply();

    QWidget* window_;
    MousePointer shape_ = MousePointer::Default;
    QCursor icon_;
    bool hasIcon_ = false;
};

// Calls handler on every mouse movement over the widget itself (not over its child controls), with
// mouse tracking turned on so that moves without a pressed button count too. The watcher is a child
// of the widget and goes with it. Shared by the windows that give pointer feedback.
void OnMouseMove(QWidget* widget, std::function<void()> handler);
