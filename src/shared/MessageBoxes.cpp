#include "MessageBoxes.h"

#include <QDebug>

namespace {
MessageBoxHandler& handler() {
    // Without a window system (a library used on its own) a box is only written to the debug log.
    static MessageBoxHandler h = [](const MessageBoxRequest& r) {
        qWarning().noquote() << "[" << r.title << "]" << r.text;
        return 1;
    };
    return h;
}
} // namespace

int MsgBox(const QString& text, int style, const QString& title) {
    MessageBoxRequest r{text, title.isEmpty() ? kAppTitle : title, style};
    return handler()(r);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler h) {
    MessageBoxHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}
