/*
 * Returns fetched messages already decoded: answers read ahead are decoded by a DecodeAhead
 * created on first use, and any other answer is decoded on the calling thread.
 */
#include "ImapComponent.h"

#include "DecodeAhead.h"
#include "MimeDecode.h"

ImapComponent::ImapComponent(QObject* parent) : ImapClient(parent) {
    setAheadWork([this](const QByteArray& raw, const QDateTime& internalDate) -> AheadWorkPtr {
        if (!decoder_)
            decoder_ = std::make_unique<DecodeAhead>();
        return decoder_->submit(raw, internalDate);
    });
}

ImapComponent::~ImapComponent() {
    // Drops the starter, which captures this, before decoder_ is destroyed.
    setAheadWork({});
}

std::unique_ptr<MailMessage> ImapComponent::FetchSingle(int number, bool bUid) {
    Fetched f;
    if (!FetchMessage(number, bUid, &f))
        return nullptr;
    if (!f.work)
        return std::make_unique<MailMessage>(DecodeMessage(f.raw, f.internalDate));
    // Our own starter made it.
    return std::make_unique<MailMessage>(std::move(static_cast<DecodeAhead::Job&>(*f.work).message));
}
