#pragma once
#include "ImapClient.h"
#include "MailMessage.h"

#include <memory>

class DecodeAhead;

// The IMAP client handing out decoded messages: answers read ahead are decoded on threads of their
// own (DecodeAhead) while reading goes on.
class ImapComponent : public ImapClient {
    Q_OBJECT
public:
    explicit ImapComponent(QObject* parent = nullptr);
    ~ImapComponent() override;

    // Message by sequence number (bUid false); null on failure or abort.
    std::unique_ptr<MailMessage> FetchSingle(int number, bool bUid);

private:
    std::unique_ptr<DecodeAhead> decoder_;
};
