/*
 * Keeps a sorted list of original numbers expunged during a reading. onWire shifts a number down
 * by the expunged ones below it, and expunge maps the server's current number back.
 */
#include "MessageNumbers.h"

#include <algorithm>

void MessageNumbers::keep() {
    kept_ = true;
}

void MessageNumbers::release() {
    kept_ = false;
    expunged_.clear();
}

int MessageNumbers::onWire(int number) const {
    int before = 0;
    for (int e : expunged_) {
        if (e >= number)
            break;
        ++before;
    }
    return number - before;
}

bool MessageNumbers::expunge(int now) {
    if (!kept_)
        return false;
    int was = now;
    while (expunged_.contains(was) || onWire(was) != now)
        ++was;
    expunged_.insert(std::lower_bound(expunged_.begin(), expunged_.end(), was), was);
    return true;
}
