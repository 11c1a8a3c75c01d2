#include "app/Form1.h"

// Not built yet: one row and one record per message that passes the filter.
void Form1::oChilkat_MailExtractListing(const QString&, const QString&, const QString&, const QString&,
                                        const QString&, const QString&, const QString&, int) {}
void Form1::oChilkat_ScrapProgress(int) {}
