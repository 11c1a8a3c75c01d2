#include "PasswordStoreBackend.h"

#include <windows.h>
#include <wincred.h>

namespace {
// The item as QtKeychain's Windows back end names and fills it ("<key>@<service>", a generic
// credential holding the text's UTF-8 bytes), so that either finds what the other kept.
const QString kTarget = kKeyringItem + QLatin1Char('@') + kKeyringService;

QString SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QString();
    ::LocalFree(text);
    return QStringLiteral("Credential Manager error %1: %2").arg(code).arg(message);
}
} // namespace

void KeyringJob::start() {
    const auto* target = reinterpret_cast<const wchar_t*>(kTarget.utf16());
    Outcome outcome = Outcome::Done;
    DWORD failure = ERROR_SUCCESS;
    QString text;
    if (write_) {
        QByteArray blob = write_->toUtf8();
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<wchar_t*>(target);
        credential.CredentialBlobSize = DWORD(blob.size());
        credential.CredentialBlob = reinterpret_cast<BYTE*>(blob.data());
        credential.Persist = CRED_PERSIST_ENTERPRISE; // the user's, on every machine the profile roams to
        if (::CredWriteW(&credential, 0))
            text = *write_;
        else
            failure = ::GetLastError();
        ::SecureZeroMemory(blob.data(), size_t(blob.size()));
    } else {
        CREDENTIALW* credential = nullptr;
        if (::CredReadW(target, CRED_TYPE_GENERIC, 0, &credential)) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(credential->CredentialBlob),
                                     qsizetype(credential->CredentialBlobSize));
            ::CredFree(credential);
        } else {
            failure = ::GetLastError();
        }
    }
    // ERROR_NO_SUCH_LOGON_SESSION and the like: no store for this user, and the registry keeps it.
    QString error;
    if (failure == ERROR_NOT_FOUND) {
        outcome = Outcome::NotFound;
    } else if (failure != ERROR_SUCCESS) {
        outcome = Outcome::Failed;
        error = SystemMessage(failure);
    }
    // Credential Manager answers at once; the answer still comes from the event loop, as the keyring's.
    QMetaObject::invokeMethod(
        this, [this, outcome, text, error] { Finish(outcome, text, error); }, Qt::QueuedConnection);
}
