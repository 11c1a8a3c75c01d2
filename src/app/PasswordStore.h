#pragma once
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

namespace QKeychain {
class Job;
}

// Where the password is kept: one item in the desktop's secret store when the store answers, else
// the settings file as it always was. The store is picked once per run, by the read at start-up; a
// password the file still holds moves into the keyring and leaves the file once the keyring has it.
class PasswordStore : public QObject {
    Q_OBJECT
public:
    // Reads the password, waiting at most `wait` for the keyring while window events go on.
    QString Restore(std::chrono::milliseconds wait = std::chrono::seconds(3));
    // Keeps `text` as the password. The file is written at once; the keyring in the background, one
    // write at a time, and only the newest text after the one being written.
    void Save(const QString& text);
    // Waits at most `wait`, with user input shut out, until the keyring holds the newest text.
    void Flush(std::chrono::milliseconds wait = std::chrono::seconds(2));

Q_SIGNALS:
    void Settled(); // nothing is left to write

private:
    enum class Home { Undecided, Keyring, File };
    void UseKeyring(std::optional<QString> kept);
    void UseFile(const QString& why);
    void WriteNewest();
    void WriteFinished(QKeychain::Job* job);

    Home home_ = Home::Undecided;
    std::optional<QString> kept_;   // what the keyring holds, as far as we know
    std::optional<QString> wanted_; // the newest text to keep, once there has been one
    std::optional<QString> writing_;
};
