#pragma once
#include <QWidget>
#include <functional>

// Calls handler on every mouse movement over the widget itself (not over its child controls), with
// mouse tracking turned on so that moves without a pressed button count too. The watcher is a child
// of the widget and goes with it. Shared by the windows that give pointer feedback.
void OnMouseMove(QWidget* widget, std::function<void()> handler);
