#include "EmailCollection.h"
#include "ErrorTrap.h"
#include "Form2.h"
#include "ImapComponent.h"
#include "MessageBoxes.h"
#include "ProgramValues.h"
#include "Form1.h"
#include "clsChilkatIMAP.h"

#include <QScopeGuard>

#include <functional>
#include <utility>

// "Get All Emails" (PushButton10) and "Get Some Emails" (PushButton2). Each button is its own Stop
// button: a click while its caption reads "Stop" arrives re-entrantly, at one of the yields of the
// reading, and asks the reading to end.

namespace {
const QString kStop = QStringLiteral("Stop");
const QString kGmailImapHost = QStringLiteral("imap.gmail.com");
constexpr int kImapsPort = 993;

const QString kMailboxes[7] = {QStringLiteral("Inbox"),          QStringLiteral("[Gmail]/All Mail"),
                               QStringLiteral("[Gmail]/Drafts"), QStringLiteral("[Gmail]/Sent Mail"),
                               QStringLiteral("[Gmail]/Spam"),   QStringLiteral("[Gmail]/Starred"),
                               QStringLiteral("[Gmail]/Trash")};

struct ServerAddress {
    QString host;
    int port;
};

// Tests and the demo point the program at a local server with BRACKENLOOM_IMAP_SERVER=host:port;
// TLS stays on either way.
ServerAddress ImapServer() {
    const QString spec = qEnvironmentVariable("BRACKENLOOM_IMAP_SERVER").trimmed();
    const int colon = spec.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int port = spec.mid(colon + 1).toInt(&ok);
        QString host = spec.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        if (ok && port > 0 && port < 65536 && !host.isEmpty())
            return {host, port};
    }
    return {kGmailImapHost, kImapsPort};
}

// The user pressed Stop on this fetch's session: every later step is skipped, quietly.
bool Stopped(const std::shared_ptr<clsChilkatIMAP>& session) {
    return session && session->AbortProcess;
}

// One read at a time. After a Stop the buttons come back at once while the stopped read is still
// unwinding; a start clicked then waits for that read to return, and runs right after it.
int readsRunning = 0;
void (Form1::*queuedStart)() = nullptr;

void OneReadAtATime(Form1& f, void (Form1::*start)(), const std::function<void()>& read) {
    if (readsRunning > 0) {
        queuedStart = start;
        return;
    }
    {
        ++readsRunning;
        const auto done = qScopeGuard([] { --readsRunning; });
        read();
    }
    if (const auto next = std::exchange(queuedStart, nullptr))
        (f.*next)();
}

// Busy state, mailbox, a new session and its connection. False when the connection failed (the
// session has shown "Invalid login." by then) and the command goes straight to the finish.
bool StartFetch(Form1& f, ErrorTrap& trap, SuitePushButton& button, SuitePushButton& other, QString& mailbox,
                std::shared_ptr<clsChilkatIMAP>& session) {
    f.SavePasswordNow(); // typing is over: the keyring need not wait for the pause
    trap(102, [&] { f.ChilkatImap1->Disconnect(); });
    trap(104, [&] { f.setMousePointer(MousePointer::Hourglass); });
    trap(106, [&] { SavedCaption = button.Caption(); });
    trap(108, [&] { button.setCaption(kStop); });
    trap(110, [&] { other.setEnabled(false); });
    trap(112, [&] { f.PushButton7->setEnabled(false); });

    const auto options = f.FolderOptions();
    for (int i = 0; i < 7; ++i) {
        if (trap.test(116 + 4 * i, [&] { return options[i]->isChecked(); })) {
            trap(118 + 4 * i, [&] { mailbox = kMailboxes[i]; });
            break;
        }
    }

    trap(144, [&] { f.ListView1->Clear(); });
    if (trap.test(146, [&] { return !f.oChilkat; })) {
        const ServerAddress server = ImapServer();
        trap(148, [&] {
            f.SetSession(std::make_shared<clsChilkatIMAP>());
            session = f.oChilkat;
        });
        trap(150, [&] { Required(f.oChilkat).setChilkatIMAPObject(f.ChilkatImap1); });
        trap(152, [&] { Required(f.oChilkat).setSSL(true); });
        trap(154, [&] { Required(f.oChilkat).setPORT(server.port); });
        trap(156, [&] { Required(f.oChilkat).setIMAPServer(server.host); });
        trap(158, [&] { Required(f.oChilkat).setUsername(f.Text1->text()); });
        trap(160, [&] { Required(f.oChilkat).setPassword(f.Text2->text()); });
        trap(162, [] { ShowDoneNotice = false; });
        // A Stop during the connection releases the window's reference, not this one.
        if (trap.test(164, [&] { return !Required(session).Connect(); })) {
            trap(166, [] { ShowDoneNotice = true; });
            return false;
        }
    } else {
        session = f.oChilkat;
    }
    return true;
}

void FinishFetch(Form1& f, ErrorTrap& trap, SuitePushButton& button, SuitePushButton& other, int first,
                 const std::shared_ptr<clsChilkatIMAP>& session) {
    // Stopped before the first message was read: the fetch ends as quietly as it was stopped.
    if (Stopped(session) && session->MessagesRead() == 0)
        ShowDoneNotice = false;
    // A reading that could not go on has said so in its own box: "Done." would contradict it.
    if (session && session->ReadingStopped())
        ShowDoneNotice = false;
    trap(first, [&] { f.SetSession(nullptr); });
    trap(first + 2, [&] { f.ProgressBar1->setText(QStringLiteral("Progress Bar")); });
    trap(first + 4, [&] { f.ProgressBar1->setValue(0); });
    trap(first + 6, [&] { f.setMousePointer(MousePointer::Default); });
    trap(first + 8, [&] { other.setEnabled(true); });
    trap(first + 10, [&] { button.setCaption(SavedCaption); });
    trap(first + 12, [&] { f.PushButton7->setEnabled(true); });
    if (trap.test(first + 14, [] { return ShowDoneNotice; }))
        trap(first + 14, [] { MsgBox(QStringLiteral("Done.")); });
}

// Runs while the first click's handler is still reading: puts the buttons back at once and asks
// the reading to end; the pointer and the progress bar wait for the reading's own finish.
void StopFetch(Form1& f, ErrorTrap& trap, SuitePushButton& button, SuitePushButton& other, int first) {
    trap(first, [&] { other.setEnabled(true); });
    trap(first + 2, [&] { button.setCaption(SavedCaption); });
    trap(first + 4, [&] { f.PushButton7->setEnabled(true); });
    trap(first + 8, [&] { Required(f.oChilkat).AbortProcess = true; });
    trap(first + 10, [&] { f.SetSession(nullptr); });
}

void ShowEmptyFolder() {
    MsgBox(QStringLiteral("There are no emails in the Folder you selected."));
}
} // namespace

void Form1::PushButton10_Click() {
    ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("PushButton10_Click")};
    SuitePushButton& button = *PushButton10;
    SuitePushButton& other = *PushButton2;
    if (!trap.test(100, [&] { return button.Caption() != kStop; })) {
        StopFetch(*this, trap, button, other, 202);
        return;
    }

    OneReadAtATime(*this, &Form1::PushButton10_Click, [&] {
        QString mailbox;
        std::shared_ptr<clsChilkatIMAP> session;
        if (StartFetch(*this, trap, button, other, mailbox, session) && !Stopped(session)) {
            if (trap.test(170, [&] { return oChilkat != nullptr; })) {
                trap(172, [&] { Required(oChilkat).setCurrentLocation(1); });
                trap(174, [&] { Required(session).setMaxRecord(session->GetTotalMessage(mailbox)); });
            }
            if (!Stopped(session)) {
                if (trap.test(176, [&] { return Required(oChilkat).MaxRecord() > 0; })) {
                    trap(178, [&] { EmailCollection.ReDim(Required(oChilkat).MaxRecord()); });
                    trap(180, [&] { Required(session).StartMailExtraction(mailbox); });
                } else {
                    trap(182, [] { ShowEmptyFolder(); });
                    trap(184, [] { ShowDoneNotice = true; });
                }
            }
        }
        FinishFetch(*this, trap, button, other, 186, session);
    });
}

void Form1::PushButton2_Click() {
    ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")};
    SuitePushButton& button = *PushButton2;
    SuitePushButton& other = *PushButton10;
    if (!trap.test(100, [&] { return button.Caption() != kStop; })) {
        StopFetch(*this, trap, button, other, 206);
        return;
    }

    OneReadAtATime(*this, &Form1::PushButton2_Click, [&] {
        QString mailbox;
        std::shared_ptr<clsChilkatIMAP> session;
        if (StartFetch(*this, trap, button, other, mailbox, session) && !Stopped(session)) {
            Form2& range = Form2::Instance();
            if (trap.test(170, [&] { return oChilkat != nullptr; })) {
                trap(172, [&] { range.setChilkatIMAP(oChilkat); });
                trap(174, [&] { range.setMaxMessage(Required(session).GetTotalMessage(mailbox)); });
            }
            if (!Stopped(session)) {
                if (trap.test(176, [&] { return Required(session).GetTotalMessage(mailbox) > 0; })) {
                    if (!Stopped(session))
                        trap(178, [&] { range.Show(this); });
                    if (!Stopped(session) && trap.test(180, [] { return RangeConfirmed; })) {
                        trap(182, [&] { EmailCollection.ReDim(Required(oChilkat).MaxRecord()); });
                        trap(184, [&] { Required(session).StartMailExtraction(mailbox); });
                    }
                } else if (!Stopped(session)) {
                    trap(186, [] { ShowEmptyFolder(); });
                    trap(188, [] { ShowDoneNotice = false; });
                }
            }
        }
        FinishFetch(*this, trap, button, other, 190, session);
    });
}
