#pragma once
#include "ImapComponent.h"
#include "MailboxRoles.h"
#include "Reconnect.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

// One fetch's session with the mail server: account, server, range and stop request. It drives the
// window's IMAP component and raises one MailExtractListing per message read.
class clsChilkatIMAP : public QObject, public std::enable_shared_from_this<clsChilkatIMAP> {
    Q_OBJECT
public:
    clsChilkatIMAP();
    ~clsChilkatIMAP() override;

    bool AbortProcess = false; // stop request, set by the window's Stop

    int MaxRecord() const { return maxRecord_; }
    void setMaxRecord(int LonValue) { maxRecord_ = LonValue; }
    int CurrentLocation() const { return currentLocation_; }
    void setCurrentLocation(int LonValue) { currentLocation_ = LonValue; }
    std::shared_ptr<ImapComponent> ChilkatIMAPObject() const { return component_; }
    void setChilkatIMAPObject(std::shared_ptr<ImapComponent> ObjValue) { component_ = std::move(ObjValue); }
    int PORT() const { return port_; }
    void setPORT(int LonValue) { port_ = LonValue; }
    bool SSL() const { return ssl_; }
    void setSSL(bool bValue) { ssl_ = bValue; }
    QString IMAPServer() const { return server_; }
    void setIMAPServer(const QString& StrValue) { server_ = StrValue; }
    QString Password() const { return password_; }
    void setPassword(const QString& StrValue) { password_ = StrValue; }
    QString Username() const { return username_; }
    void setUsername(const QString& StrValue) { username_ = StrValue; }

    void GetLastError();
    bool Connect();
    // Messages of the range read so far by StartMailExtraction (listed or filtered out).
    int MessagesRead() const { return messagesRead_; }
    // Reading ended early with the "Reading stopped after ..." box.
    bool ReadingStopped() const { return readingStopped_; }
    int GetTotalMessage(const QString& FolderName);
    // Reads CurrentLocation..MaxRecord of the mailbox; throws AppError (component failure).
    void StartMailExtraction(const QString& FolderName);
    // While MailExtractListing is raised: the local date and time its ReceivedDate was written from
    // (invalid at any other time), for a listing that keeps the date beside its text.
    QDateTime ListingDate() const { return listingDate_; }

Q_SIGNALS:
    void MailExtractListing(const QString& From, const QString& FromName, const QString& FromAddress,
                            const QString& Subject, const QString& ReceivedDate, const QString& PlainTextBody,
                            const QString& HTMLTextBody, int uID);
    void ScrapProgress(int P);

private:
    void attach();
    void onAbortCheck(int* abort);
    void onPercentDone(int percent);
    void LogMessage();
    bool ServerMailbox(const QString& FolderName, QString* mailbox);
    bool retrying(const std::function<bool()>& attempt, const std::function<bool()>& again);
    ImapAccount account() const;
    bool logIn();
    bool openFolder(const QString& FolderName, QString* mailbox);
    void showFailure(const QString& advice);
    void failed(const QString& advice = {});
    void openFailed();
    void stopReading(int total, QString reason);

    int lastResult_ = 0;
    QString username_;
    QString password_;
    QString server_;
    bool ssl_ = false;
    int port_ = 0;
    std::shared_ptr<ImapComponent> component_;
    int currentLocation_ = 0;
    int maxRecord_ = 0;
    int messagesRead_ = 0;
    QDateTime listingDate_;
    bool readingStopped_ = false;
    QPointer<ImapComponent> attached_;
    QDate logDay_; // the local day and second, and the text, of the last log entry's date
    int logSecond_ = -1;
    QByteArray logDate_;
    MailboxRoles roles_; // read once per session, on the first fixed Gmail name
    bool rolesListed_ = false;
    bool folderHidden_ = false; // the folder last asked for has a role the whole LIST left out
};
