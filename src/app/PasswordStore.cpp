#include "PasswordStore.h"

#include "PasswordStoreBackend.h"
#include "SavedSettings.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <utility>

namespace {
const QString kFileKey = QStringLiteral("Password");
// Long enough for the gaps of steady typing, short enough that a typed password is kept soon.
constexpr std::chrono::milliseconds kTypingPause{1000};

bool FileHasPassword() {
    return HasSetting(kSettingsApp, kSettingsSection, kFileKey);
}
QString FilePassword() {
    return GetSetting(kSettingsApp, kSettingsSection, kFileKey);
}
} // namespace

PasswordStore::PasswordStore() {
    pause_.setSingleShot(true);
    pause_.setInterval(kTypingPause);
    connect(&pause_, &QTimer::timeout, this, &PasswordStore::WriteNewest);
}

void PasswordStore::Restore(std::function<void(const QString&)> show, std::chrono::milliseconds wait) {
    show_ = std::move(show);
    auto* job = KeyringJob::Read();
    connect(job, &KeyringJob::finished, this, &PasswordStore::ReadFinished);
    QEventLoop loop;
    connect(job, &KeyringJob::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job->start();
    if (home_ == Home::Undecided)
        loop.exec();
    if (home_ == Home::Undecided) {
        UseFile(QStringLiteral("no answer within %1 s yet").arg(wait.count() / 1000.0));
        if (!typed_)
            Show(FilePassword());
    }
}

void PasswordStore::ReadFinished(KeyringJob* job) {
    const bool late = home_ != Home::Undecided;
    if (job->outcome() == KeyringJob::Outcome::Failed) {
        if (!late) {
            UseFile(job->errorString());
            if (!typed_)
                Show(FilePassword());
        }
        return;
    }
    home_ = Home::Keyring;
    if (job->outcome() == KeyringJob::Outcome::Done)
        kept_ = job->text();
    if (!typed_) { // the keyring's, else the file's, which moves into the keyring
        wanted_ = kept_ ? kept_ : FileHasPassword() ? std::optional(FilePassword()) : std::nullopt;
        if (wanted_)
            Show(*wanted_);
    }
    // The file lets go of its copy as soon as the keyring holds the newest text.
    if (wanted_ == kept_ && FileHasPassword())
        RemoveSetting(kSettingsApp, kSettingsSection, kFileKey);
    // The file's password moves at once; text typed while the read was under way waits for the pause.
    if (!pause_.isActive())
        WriteNewest();
}

void PasswordStore::Show(const QString& text) {
    shown_ = text;
    if (show_)
        show_(text);
    pause_.stop(); // the box changed, but nobody typed
}

void PasswordStore::Save(const QString& text) {
    // Until the read at start-up has picked the store, the text only waits.
    typed_ = typed_ || text != shown_;
    wanted_ = text;
    if (home_ == Home::File)
        SaveSetting(kSettingsApp, kSettingsSection, kFileKey, text);
    else
        pause_.start();
}

void PasswordStore::SaveNow() {
    pause_.stop();
    WriteNewest();
}

void PasswordStore::Flush(std::chrono::milliseconds wait) {
    SaveNow();
    if (!writing_)
        return;
    QEventLoop loop;
    connect(this, &PasswordStore::Settled, &loop, &QEventLoop::quit);
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void PasswordStore::UseFile(const QString& why) {
    home_ = Home::File;
    if (!std::exchange(warned_, true))
        std::fprintf(stderr, "Brackenloom: no desktop keyring (%s): the password is kept in %s\n",
                     qPrintable(why.simplified()), qPrintable(SettingsFilePath(kSettingsApp)));
    if (wanted_)
        SaveSetting(kSettingsApp, kSettingsSection, kFileKey, *wanted_);
    Q_EMIT Settled();
}

void PasswordStore::WriteNewest() {
    if (home_ != Home::Keyring || writing_ || wanted_ == kept_)
        return;
    writing_ = wanted_;
    auto* job = KeyringJob::Write(*writing_);
    connect(job, &KeyringJob::finished, this, &PasswordStore::WriteFinished);
    job->start();
}

void PasswordStore::WriteFinished(KeyringJob* job) {
    const std::optional<QString> written = std::exchange(writing_, std::nullopt);
    if (job->outcome() != KeyringJob::Outcome::Done) {
        UseFile(job->errorString());
        return;
    }
    kept_ = written;
    if (FileHasPassword())
        RemoveSetting(kSettingsApp, kSettingsSection, kFileKey);
    if (pause_.isActive())
        return; // typing goes on: the pause writes the newest text
    WriteNewest();
    if (!writing_)
        Q_EMIT Settled();
}
