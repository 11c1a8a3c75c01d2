#pragma once
#include "MessageBoxes.h"

#include <QList>
#include <functional>

// Records every message box instead of showing it, answering OK. While it lives, boxes go to it.
// onBox (optional) runs inside the box, as a user's clicks would while a modal box is open.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    QList<MessageBoxRequest> boxes;
    std::function<void(const MessageBoxRequest&)> onBox;

    QStringList texts() const;
    // The texts of the error reports ("Application Error" boxes) only.
    QStringList reports() const;
    void clear() { boxes.clear(); }

private:
    MessageBoxHandler previous_;
};
