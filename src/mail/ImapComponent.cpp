#include "ImapComponent.h"

// Placeholder until the protocol client lands: every operation fails.
struct ImapComponent::Impl {
    bool ssl = false;
    int port = 0;
    int depth = 1;
};

ImapComponent::ImapComponent(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}
ImapComponent::~ImapComponent() = default;
void ImapComponent::Disconnect() {}
void ImapComponent::setSsl(bool on) { d->ssl = on; }
bool ImapComponent::ssl() const { return d->ssl; }
void ImapComponent::setPort(int port) { d->port = port; }
int ImapComponent::port() const { return d->port; }
int ImapComponent::Connect(const QString&) { return 0; }
QString ImapComponent::SendRawCommand(const QString&) { return {}; }
int ImapComponent::Login(const QString&, const QString&) { return 0; }
int ImapComponent::SelectMailbox(const QString&) { return 0; }
int ImapComponent::NumMessages() const { return 0; }
std::unique_ptr<MailMessage> ImapComponent::FetchSingle(int, bool) { return nullptr; }
QString ImapComponent::LastErrorText() const { return QStringLiteral("Not connected."); }
void ImapComponent::setReadAhead(int, int) {}
void ImapComponent::clearReadAhead() {}
void ImapComponent::setReadAheadDepth(int depth) { d->depth = depth; }
int ImapComponent::readAheadDepth() const { return d->depth; }
