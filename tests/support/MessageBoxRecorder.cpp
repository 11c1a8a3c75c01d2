/*
 * Installs a recording handler on construction and puts the previous handler back on destruction.
 * Each box is stored, passed to onBox, and answered with 1.
 */
#include "MessageBoxRecorder.h"

MessageBoxRecorder::MessageBoxRecorder() {
    previous_ = setMessageBoxHandler([this](const MessageBoxRequest& r) {
        boxes.append(r);
        if (onBox)
            onBox(r);
        return 1;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    setMessageBoxHandler(std::move(previous_));
}

QStringList MessageBoxRecorder::texts() const {
    QStringList out;
    for (const auto& b : boxes)
        out << b.text;
    return out;
}

QStringList MessageBoxRecorder::reports() const {
    QStringList out;
    for (const auto& b : boxes)
        if (b.title == QStringLiteral("Application Error"))
            out << b.text;
    return out;
}
