#pragma once
#include <QList>

// Message numbers while a reading is under way. Callers keep asking for messages by the numbers
// they had when the reading began; when the server expunges one, every later message moves down one
// number, so requests go out with the numbers the messages have now. Outside a reading nothing is
// remembered: numbers are the server's.
class MessageNumbers {
public:
    // A reading starts (numbers are kept from now on) or ends (they are the server's again).
    void keep();
    void release();
    // A mailbox was opened: nothing was expunged from it yet.
    void clear() { expunged_.clear(); }

    // The server expunged the message that has number `now` at present. False outside a reading.
    bool expunge(int now);
    // The message the caller knows as `number` is gone.
    bool gone(int number) const { return expunged_.contains(number); }
    // The number the server knows that message by now.
    int onWire(int number) const;

private:
    QList<int> expunged_; // by the numbers the messages had when the reading began, in order
    bool kept_ = false;
};
