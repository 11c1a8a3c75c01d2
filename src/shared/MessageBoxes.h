#pragma once
#include <QString>
#include <functional>

// Message boxes go through this seam so that tests see every box with its exact text.
namespace MsgStyle {
constexpr int OkOnly = 0;
constexpr int Critical = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;
} // namespace MsgStyle

// The title every box gets when its caller names none.
inline const QString kAppTitle = QStringLiteral("Brackenloom");

struct MessageBoxRequest {
    QString text; // exact, with its bare CR and CR LF
    QString title;
    int style = 0; // button and icon values added together
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a box and returns the button pressed (1 for OK). An empty title gives the application title.
int MsgBox(const QString& text, int style = MsgStyle::OkOnly, const QString& title = {});

// Replaces the handler; returns the previous one. The widgets library installs the real box at start.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);
