#include "PasswordStoreBackend.h"

#include <qt6keychain/keychain.h>

void KeyringJob::start() {
    QKeychain::Job* job = nullptr;
    if (write_) {
        auto* writing = new QKeychain::WritePasswordJob(kKeyringService);
        writing->setTextData(*write_);
        job = writing;
    } else {
        job = new QKeychain::ReadPasswordJob(kKeyringService);
    }
    job->setKey(kKeyringItem);
    // Never the library's own clear-text file: without a keyring, our settings file keeps it as before.
    job->setInsecureFallback(false);
    // A job nobody waits for any more (a read past its time, a write at the end) still cleans up.
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* done) {
        if (done->error() == QKeychain::NoError)
            Finish(Outcome::Done,
                   write_ ? *write_ : static_cast<QKeychain::ReadPasswordJob*>(done)->textData(), {});
        else
            Finish(done->error() == QKeychain::EntryNotFound ? Outcome::NotFound : Outcome::Failed, {},
                   done->errorString());
    });
    job->start();
}
