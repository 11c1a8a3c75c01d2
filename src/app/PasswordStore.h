#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class KeyringJob;

// Where the password is kept: one item in the desktop's secret store when the store answers, else
// the settings file as it always was. A password the file still holds moves into the keyring and
// leaves the file once the keyring has it; when both hold one, the keyring's counts.
// A keyring that does not exist yet, or is locked, asks for its own password in a dialog of its own
// at the first write. So typing never writes to it: a write waits until typing has paused, focus has
// left the box, a fetch starts or the window closes, and the dialog never takes keys meant for the box.
class PasswordStore : public QObject {
    Q_OBJECT
public:
    PasswordStore();
    // Reads the password and hands it to `show`. When the keyring has not answered within `wait`
    // (window events go on meanwhile), the file's password is shown and the file keeps what is typed;
    // a later answer still counts, and its password is shown unless the box has been typed in since.
    void Restore(std::function<void(const QString&)> show,
                 std::chrono::milliseconds wait = std::chrono::seconds(3));
    // Keeps `text` as the password. The file is written at once; the keyring in the background once
    // typing has paused, one write at a time, and only the newest text after the one being written.
    void Save(const QString& text);
    // Typing is over (focus left the box, a fetch starts): the keyring gets the newest text now.
    void SaveNow();
    // Writes what still waits for the pause, then waits at most `wait`, with user input shut out,
    // until the keyring holds the newest text.
    void Flush(std::chrono::milliseconds wait = std::chrono::seconds(2));

Q_SIGNALS:
    void Settled(); // nothing is left to write

private:
    enum class Home { Undecided, Keyring, File };
    void Show(const QString& text);
    void ReadFinished(KeyringJob* job);
    void UseFile(const QString& why);
    void WriteNewest();
    void WriteFinished(KeyringJob* job);

    Home home_ = Home::Undecided;
    std::function<void(const QString&)> show_;
    QString shown_;
    bool typed_ = false;            // the box changed other than by Show
    bool warned_ = false;           // the line on standard error is written once
    std::optional<QString> kept_;   // what the keyring holds, as far as we know
    std::optional<QString> wanted_; // the newest text to keep, once there has been one
    std::optional<QString> writing_;
    QTimer pause_; // runs from each change until typing has paused
};
