#include "ThreadCache.h"

#include <vector>

namespace ThreadCache {
namespace {

using Frees = std::vector<std::function<void()>>;

Frees*& ThisThreadsFrees() {
    thread_local Frees* frees = nullptr;
    return frees;
}

} // namespace

void AtRelease(std::function<void()> free) {
    Frees*& frees = ThisThreadsFrees();
    if (!frees)
        frees = new Frees;
    frees->push_back(std::move(free));
}

void Release() {
    Frees*& frees = ThisThreadsFrees();
    if (!frees)
        return;
    // Latest first: an object made while another was being made may use it.
    for (auto it = frees->rbegin(); it != frees->rend(); ++it)
        (*it)();
    delete frees;
    frees = nullptr;
}

} // namespace ThreadCache
