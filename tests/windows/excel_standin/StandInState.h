#pragma once
// The one running "Excel": its workbooks, its flags, the calls it received, and the way it ends
// (the JSON file a test reads).
#include "StandInSheet.h"

#include <map>
#include <string>
#include <vector>

namespace standin {

struct Options {
    std::wstring out;        // the JSON file written at the end
    std::wstring failCell;   // a cell whose assignment fails, as a cell Excel refuses (e.g. "E7")
    long exitAfter = 0;      // the process vanishes during this Invoke (1-based), as a crashed Excel
    std::wstring failMember; // "Workbooks.Add": that member fails, as when Excel cannot make a book
};

struct State {
    Options options;
    std::vector<std::unique_ptr<Book>> books;
    size_t activeBook = 0;
    bool visible = false;
    bool userControl = false;
    bool quit = false;
    long invokes = 0;
    long nameLookups = 0;
    std::map<std::wstring, long> byMember;
    std::vector<std::wstring> log; // the first kLogLimit calls in order
    std::vector<std::wstring> unknownNames;
    static constexpr size_t kLogLimit = 200000;

    Book* activeBookOrNull() { return books.empty() ? nullptr : books[activeBook].get(); }
};

State& TheState();

// Counts an Invoke; ends the process at once when it is the one options.exitAfter names.
void RecordInvoke(const std::wstring& member, const std::wstring& where, const wchar_t* kind);
// Writes the JSON file (replacing it whole, so a reader never sees half of it).
void WriteResult(const char* ended);
// Asks the server's message loop to end (the last reference went, or Quit).
void EndServer();

} // namespace standin
