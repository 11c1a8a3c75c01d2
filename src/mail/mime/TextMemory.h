#pragma once
#include <QString>

// Memory for the long texts decoding makes and the window keeps. A new page of a big text is asked
// of the kernel in one call with the others rather than by a fault each, which on some virtual
// machines costs nearly twice as much; and a finished text hands back the room it does not use, so
// that the window does not keep it.
namespace TextMemory {

// A text of `size` characters, not yet written, whose memory is ready to be written.
QString Uninitialized(qsizetype size);
// Room for at least `size` characters in an empty or unshared text, ready to be written.
void Reserve(QString& text, qsizetype size);
// After text.resize() grew it: the memory up to its capacity made ready again.
void Ready(QString& text);
// Gives a finished text's unused room back to the heap when it comes to a page or more.
void Trim(QString& text);

} // namespace TextMemory
