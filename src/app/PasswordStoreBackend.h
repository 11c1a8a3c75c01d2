#pragma once
#include <QObject>
#include <QString>
#include <optional>

// One request to the platform's secret store about the password's item (service "Hollowmere", key
// "Brackenloom/Password"): the desktop keyring through QtKeychain (PasswordStoreKeychain.cpp), or
// Windows Credential Manager (PasswordStoreWindows.cpp). It answers once, with finished(), from the
// event loop and never inside start(), and deletes itself afterwards.
class KeyringJob : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Done, NotFound, Failed };

    static KeyringJob* Read() { return new KeyringJob({}); }
    static KeyringJob* Write(const QString& text) { return new KeyringJob(text); }
    void start();

    Outcome outcome() const { return outcome_; }
    QString text() const { return text_; } // what a read found, what a write kept
    QString errorString() const { return error_; }

Q_SIGNALS:
    void finished(KeyringJob* job);

private:
    explicit KeyringJob(std::optional<QString> text) : write_(std::move(text)) {}
    void Finish(Outcome outcome, const QString& text, const QString& error) {
        outcome_ = outcome;
        text_ = text;
        error_ = error;
        Q_EMIT finished(this);
        deleteLater();
    }

    std::optional<QString> write_; // the text to keep; none for a read
    Outcome outcome_ = Outcome::Failed;
    QString text_;
    QString error_;
};

inline const QString kKeyringService = QStringLiteral("Hollowmere");
inline const QString kKeyringItem = QStringLiteral("Brackenloom/Password");
