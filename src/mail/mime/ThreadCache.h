#pragma once
#include <functional>

// Objects kept per thread from one message to the next (converters, parser options, buffers). They
// are freed when the thread calls Release() before it ends, not by thread_local destructors: on
// MinGW-w64 those run after the thread's storage has gone and corrupt the heap.
namespace ThreadCache {

// This thread's T, made on first use.
template <class T> T& Get();

// Frees every object this thread made through Get(). A later Get() makes a new one.
void Release();

// Runs `free` at this thread's next Release().
void AtRelease(std::function<void()> free);

template <class T> T& Get() {
    thread_local T* object = nullptr; // a plain pointer: nothing to destroy at thread exit
    if (!object) {
        object = new T;
        AtRelease([] {
            delete object;
            object = nullptr;
        });
    }
    return *object;
}

} // namespace ThreadCache
