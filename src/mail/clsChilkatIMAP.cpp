#include "clsChilkatIMAP.h"

#include "AppError.h"
#include "FailureReason.h"
#include "MessageBoxes.h"
#include "Platform.h"
#include "ResumeReading.h"

#include <QScopeGuard>

#include <utility>

namespace {

const QString kFailure = QStringLiteral("clsChilkatIMAP component failure");
const QString kSource = QStringLiteral("Brackenloom.clsChilkatIMAP.");

[[noreturn]] void raiseFailure(const char* operation) {
    throw AppError(ErrorNumber::ComponentFailure, kFailure, kSource + QLatin1String(operation));
}

// Read-ahead is told to the component for the length of one reading loop only: whatever is still
// in flight when the loop ends, normally or not, is dropped.
class ReadAheadScope {
public:
    ReadAheadScope(ImapComponent* c, int first, int last) : c_(c) { c_->setReadAhead(first, last); }
    ~ReadAheadScope() {
        if (c_)
            c_->clearReadAhead();
    }
    ReadAheadScope(const ReadAheadScope&) = delete;
    ReadAheadScope& operator=(const ReadAheadScope&) = delete;

private:
    QPointer<ImapComponent> c_;
};

// Raises an event and lets the window run after it, once: a handler that yielded has done
// that already, and a second turn straight after the first finds nothing new but costs as much.
template <typename Raise> void YieldAfter(Raise&& raise) {
    const quint64 before = YieldCount();
    raise();
    if (YieldCount() == before)
        DoEvents();
}

} // namespace

clsChilkatIMAP::clsChilkatIMAP() = default;
clsChilkatIMAP::~clsChilkatIMAP() = default;

void clsChilkatIMAP::GetLastError() {
    showFailure({});
}

// "Invalid login." stays the first line; the component's reason for the failed step follows it.
void clsChilkatIMAP::showFailure(const QString& advice) {
    const QString reason = attached_ ? attached_->LastFailureReason() : QString();
    MsgBox(FailureReason::InvalidLoginText(reason, advice));
}

// The window passes fixed Gmail names; each stands for a role, and the server's mailbox with that
// role is selected whatever its language. One LIST serves the whole fetch, reconnection included,
// and an inbox-only fetch needs none. A role missing from a whole LIST answer is a folder Gmail
// hides from mail programs: if opening it is then refused, the user learns where to show it.
// False when the LIST was lost to a network fault: the next connection asks again.
bool clsChilkatIMAP::ServerMailbox(const QString& FolderName, QString* mailbox) {
    const MailboxRoles::Role role = MailboxRoles::RoleOfFixedName(FolderName);
    if (!rolesListed_ && role != MailboxRoles::Role::None) {
        const QString answer = attached_->SendRawCommand(MailboxRoles::ListCommand());
        if (answer.isEmpty() && attached_->NetworkFault())
            return false;
        rolesListed_ = true;
        roles_ = MailboxRoles::FromListAnswer(answer.toUtf8());
    }
    folderHidden_ = role != MailboxRoles::Role::None && roles_.Complete() && roles_.MailboxOf(role).isEmpty();
    *mailbox = roles_.MailboxFor(FolderName);
    return true;
}

// Opening a connection or a folder is tried again after a network fault, with the waits of a
// reading that lost its connection: the same account has just logged in, so a drop there is no
// reason to blame the password. A refusal, a certificate or a name not found is shown at once.
bool clsChilkatIMAP::retrying(const std::function<bool()>& attempt, const std::function<bool()>& again) {
    return RetryAfterNetworkFault(
        *attached_, [this] { return AbortProcess; }, attempt, again);
}

ImapAccount clsChilkatIMAP::account() const {
    return {server_, port_, ssl_, username_, password_};
}

bool clsChilkatIMAP::logIn() {
    lastResult_ = account().logIn(*attached_) ? 1 : 0;
    return lastResult_ == 1;
}

// Selects the folder (read-only) on the connection that is up, or on a new one after a network fault.
bool clsChilkatIMAP::openFolder(const QString& FolderName, QString* mailbox) {
    const auto select = [&] {
        lastResult_ = ServerMailbox(FolderName, mailbox) ? attached_->SelectMailbox(*mailbox) : 0;
        return lastResult_ == 1;
    };
    return retrying(select, [&] { return logIn() && select(); });
}

// A step that failed because the user pressed Stop says nothing: the stop is the answer.
void clsChilkatIMAP::failed(const QString& advice) {
    if (!AbortProcess)
        showFailure(advice);
}

void clsChilkatIMAP::openFailed() {
    const bool hidden = folderHidden_ && attached_ && attached_->LastAnsweredNo();
    failed(hidden ? FailureReason::kHiddenFolderAdvice : QString());
}

// Every component call goes through the attached reference, whose events reach this session for as
// long as the operation runs.
void clsChilkatIMAP::attach() {
    if (attached_)
        disconnect(attached_, nullptr, this, nullptr);
    attached_ = component_.get();
    if (!attached_)
        throw AppError(ErrorNumber::ObjectRequired, QStringLiteral("Object required"),
                       kSource + QStringLiteral("attach"));
    connect(attached_, &ImapComponent::AbortCheck, this, &clsChilkatIMAP::onAbortCheck);
    connect(attached_, &ImapComponent::PercentDone, this, &clsChilkatIMAP::onPercentDone);
    connect(attached_, &ImapComponent::StopRequested, this, [this](bool* stop) { *stop = AbortProcess; });
}

// Connects, identifies and logs in; a network fault on the way is tried again, and only the last
// try's failure is shown.
bool clsChilkatIMAP::Connect() {
    attach();
    const auto logInOnce = [this] { return logIn(); };
    if (retrying(logInOnce, logInOnce))
        return true;
    failed();
    return false;
}

int clsChilkatIMAP::GetTotalMessage(const QString& FolderName) {
    attach();
    QString mailbox;
    if (openFolder(FolderName, &mailbox))
        return attached_->NumMessages();
    openFailed();
    return 0;
}

void clsChilkatIMAP::StartMailExtraction(const QString& FolderName) {
    // Holds this session and its component for the whole loop, even if the window lets go of the
    // session from inside one of the yields (Stop).
    const std::shared_ptr<clsChilkatIMAP> self = weak_from_this().lock();
    const std::shared_ptr<ImapComponent> keep = component_;
    try {
        messagesRead_ = 0;
        readingStopped_ = false;
        if (!Connect()) {
            if (!AbortProcess)
                MsgBox(QStringLiteral("Connection failed. Check username and password."));
            return;
        }
        attach();
        QString mailbox;
        if (!openFolder(FolderName, &mailbox)) {
            openFailed();
            return;
        }
        const int first = currentLocation_;
        const int last = maxRecord_;
        ReadAheadScope readAhead(attached_, first, last);
        ResumeReading resume(*attached_, account(), mailbox, [this] { return AbortProcess; });
        resume.begin();
        bool justYielded = false; // the last message's events ended with the window running
        for (qint64 n = first; n <= last; ++n) {
            if (!std::exchange(justYielded, false))
                DoEvents();
            if (AbortProcess) // no new request after a stop
                return;
            currentLocation_ = int(n);
            if (!attached_)
                throw AppError(ErrorNumber::ObjectRequired, QStringLiteral("Object required"));
            std::unique_ptr<MailMessage> message = attached_->FetchSingle(int(n), false);
            LogMessage();
            if (!message && !AbortProcess && attached_->RefusedForNow()) {
                stopReading(last - first + 1, attached_->ReasonOrErrorText());
                return;
            }
            if (!message && !AbortProcess && attached_->ConnectionLost()) {
                QString reason;
                if (!resume.resume(&reason)) {
                    if (!AbortProcess)
                        stopReading(last - first + 1, reason);
                    return;
                }
                // The same message again, on the new connection.
                attached_->setReadAhead(int(n), last);
                --n;
                continue;
            }
            if (!message)
                continue;
            if (AbortProcess)
                return;
            resume.passed(int(n), attached_->LastUid());
            ++messagesRead_;
            const QString from = message->from;
            const QString fromName = message->fromName;
            const QString fromAddress = message->fromAddress;
            const QString subject = message->subject;
            const QString received = GeneralDate(message->date);
            const QString plain = message->plainText;
            const QString html = message->htmlText;
            YieldAfter([&] {
                listingDate_ = message->date;
                const auto forget = qScopeGuard([this] { listingDate_ = QDateTime(); });
                Q_EMIT MailExtractListing(from, fromName, fromAddress, subject, received, plain, html,
                                          int(n));
            });
            justYielded = true;
        }
    } catch (...) {
        raiseFailure("StartMailExtraction");
    }
}

// Ends a reading that cannot go on, with one box that says how far it came and why. The reason comes
// from the component, which never shows the password.
void clsChilkatIMAP::stopReading(int total, QString reason) {
    readingStopped_ = true;
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    MsgBox(QStringLiteral("Reading stopped after %1 of %2 messages: %3.")
               .arg(messagesRead_)
               .arg(total)
               .arg(reason));
}

// The answer is read after the yield, so a Stop clicked during it counts at once.
void clsChilkatIMAP::onAbortCheck(int* abort) {
    DoEvents();
    *abort = AbortProcess ? -1 : 0;
}

void clsChilkatIMAP::onPercentDone(int percent) {
    YieldAfter([&] { Q_EMIT ScrapProgress(percent); });
}

// One entry per fetch: the time, " : ", the component's last-error text, and a rule of 52 asterisks.
// The file is opened and closed for each entry, so nothing is held or buffered between fetches.
void clsChilkatIMAP::LogMessage() {
    try {
        if (!attached_)
            raiseFailure("LogMessage");
        // The date text changes once a second: formatting it through the locale for every entry cost
        // more than writing the entry. The local date and time alone decide (no time-zone lookups).
        static const QByteArray rule = "\r\n" + QByteArray(52, '*') + "\r\n";
        const QDateTime now = Platform::Now();
        const QDate day = now.date();
        const int second = now.time().msecsSinceStartOfDay() / 1000;
        if (logDate_.isEmpty() || day != logDay_ || second != logSecond_) {
            logDay_ = day;
            logSecond_ = second;
            logDate_ = (GeneralDate(now) + QStringLiteral(" : ")).toUtf8();
        }
        QByteArray entry = logDate_;
        entry += attached_->LastErrorText().toUtf8();
        entry += rule;
        if (!Platform::AppendToFile(ErrorLogPath(), entry))
            raiseFailure("LogMessage");
    } catch (const AppError&) {
        throw;
    } catch (...) {
        raiseFailure("LogMessage");
    }
}
