#include "TextMemory.h"

#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and pages come by faults
#endif

// Only the pages wholly inside the text: the first and last may be shared with other memory, which
// is likely in use already.
void ReadyPages(const void* start, std::size_t bytes) {
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t to = (begin + bytes) & ~(page - 1);
    if (to >= from + 2 * page) // a single page costs the same either way
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}
#else
void ReadyPages(const void*, std::size_t) {}
#endif

} // namespace

namespace TextMemory {

QString Uninitialized(qsizetype size) {
    QString text(size, Qt::Uninitialized);
    Ready(text);
    return text;
}

void Reserve(QString& text, qsizetype size) {
    text.reserve(size);
    Ready(text);
}

void Ready(QString& text) {
    // Populating never changes what the memory holds: pages already there are left as they are, and
    // new ones read as zeros, as they would after a fault.
    ReadyPages(text.data(), std::size_t(text.capacity()) * sizeof(QChar));
}

void Trim(QString& text) {
    constexpr qsizetype kPageOfCharacters = 4096 / sizeof(QChar);
    if (text.capacity() - text.size() >= kPageOfCharacters)
        text.squeeze(); // shrinks the block where it is: nothing is copied
}

} // namespace TextMemory
