/*
 * Global record list with positions from 1, bounds-checked on every access.
 */
#include "EmailCollection.h"

#include "AppError.h"

RecordArray EmailCollection;

void RecordArray::ReDim(int last) {
    records_.clear();
    // ReDim(3) gives positions 1 to 3; zero or negative leaves none.
    if (last > 0)
        records_.resize(last);
}

EmailRecord& RecordArray::operator()(int i) {
    if (!Has(i))
        throw AppError(ErrorNumber::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
    // Position 1 is element 0.
    return records_[i - 1];
}

const EmailRecord& RecordArray::operator()(int i) const {
    if (!Has(i))
        throw AppError(ErrorNumber::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
    return records_[i - 1];
}
