#pragma once
#include "EmailRecord.h"

#include <QList>

// The fetched messages, positions from 1; record j belongs to list row j.
class RecordArray {
public:
    // Re-dimensions to positions 1..last, every record empty (no positions when last < 1).
    void ReDim(int last);
    // Position i; throws "Subscript out of range" outside 1..UBound().
    EmailRecord& operator()(int i);
    const EmailRecord& operator()(int i) const;
    int UBound() const { return static_cast<int>(records_.size()); }
    bool Has(int i) const { return i >= 1 && i <= UBound(); }
    // Throws "Subscript out of range" unless position i exists.
    void CheckPosition(int i) const { (*this)(i); }

private:
    QList<EmailRecord> records_;
};

extern RecordArray EmailCollection;
