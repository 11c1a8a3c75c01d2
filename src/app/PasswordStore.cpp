#include "PasswordStore.h"

#include "SavedSettings.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <utility>
#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("Hollowmere");
const QString kItem = QStringLiteral("Brackenloom/Password");
const QString kFileKey = QStringLiteral("Password");

bool FileHasPassword() {
    return HasSetting(kSettingsApp, kSettingsSection, kFileKey);
}
QString FilePassword() {
    return GetSetting(kSettingsApp, kSettingsSection, kFileKey);
}

template <typename Job> Job* NewJob() {
    auto* job = new Job(kService);
    job->setKey(kItem);
    // Never the library's own clear-text file: without a keyring, our settings file keeps it as before.
    job->setInsecureFallback(false);
    // A job nobody waits for any more (a read past its time, a write at the end) still cleans up.
    job->setAutoDelete(true);
    return job;
}
} // namespace

QString PasswordStore::Restore(std::chrono::milliseconds wait) {
    auto* job = NewJob<QKeychain::ReadPasswordJob>();
    std::optional<QKeychain::Error> error;
    QString found, why;
    QEventLoop loop;
    connect(job, &QKeychain::Job::finished, &loop, [&] {
        error = job->error();
        found = job->textData();
        why = job->errorString();
        loop.quit();
    });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job->start();
    if (!error)
        loop.exec();

    if (!error) {
        UseFile(QStringLiteral("no answer within %1 s").arg(wait.count() / 1000.0));
        return FilePassword();
    }
    if (*error == QKeychain::NoError) {
        if (FileHasPassword()) // the keyring wins over a copy left in the file
            RemoveSetting(kSettingsApp, kSettingsSection, kFileKey);
        UseKeyring(found);
        return found;
    }
    if (*error == QKeychain::EntryNotFound) {
        const QString fromFile = FilePassword();
        if (FileHasPassword() && !wanted_) // moves into the keyring; the file lets go once it is there
            wanted_ = fromFile;
        UseKeyring(std::nullopt);
        return fromFile;
    }
    UseFile(why);
    return FilePassword();
}

void PasswordStore::Save(const QString& text) {
    // Until the read at start-up has picked the store, the text only waits.
    wanted_ = text;
    if (home_ == Home::File)
        SaveSetting(kSettingsApp, kSettingsSection, kFileKey, text);
    else if (home_ == Home::Keyring)
        WriteNewest();
}

void PasswordStore::Flush(std::chrono::milliseconds wait) {
    if (!writing_)
        return;
    QEventLoop loop;
    connect(this, &PasswordStore::Settled, &loop, &QEventLoop::quit);
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void PasswordStore::UseKeyring(std::optional<QString> kept) {
    home_ = Home::Keyring;
    kept_ = std::move(kept);
    if (!wanted_)
        wanted_ = kept_;
    WriteNewest();
}

void PasswordStore::UseFile(const QString& why) {
    home_ = Home::File;
    QString reason = why.simplified();
    std::fprintf(stderr,
                 "Brackenloom: the desktop keyring is not available (%s); the password is kept in %s\n",
                 qPrintable(reason), qPrintable(SettingsFilePath(kSettingsApp)));
    if (wanted_)
        SaveSetting(kSettingsApp, kSettingsSection, kFileKey, *wanted_);
    Q_EMIT Settled();
}

void PasswordStore::WriteNewest() {
    if (writing_ || wanted_ == kept_)
        return;
    writing_ = wanted_;
    auto* job = NewJob<QKeychain::WritePasswordJob>();
    job->setTextData(*writing_);
    connect(job, &QKeychain::Job::finished, this, &PasswordStore::WriteFinished);
    job->start();
}

void PasswordStore::WriteFinished(QKeychain::Job* job) {
    const std::optional<QString> written = std::exchange(writing_, std::nullopt);
    if (job->error() != QKeychain::NoError) {
        UseFile(job->errorString());
        return;
    }
    kept_ = written;
    if (FileHasPassword())
        RemoveSetting(kSettingsApp, kSettingsSection, kFileKey);
    WriteNewest();
    if (!writing_)
        Q_EMIT Settled();
}
