#pragma once
// The export's input: a main window whose list holds the given rows, with their records, as a fetch
// leaves them (no mail server needed), or a fetch through the window as a user makes it.
#include "EmailCollection.h"
#include "Form1.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTest>
#include <memory>

struct Message {
    QString date, from, name, address, subject, body;
    bool ticked = true;
};

inline const QStringList kTitles = {"Received Date", "From", "From Name", "From Address", "Subject", "Body"};

// dates: what the list wrote each row's date from, where it did.
inline std::unique_ptr<Form1> MakeForm(const QList<Message>& messages, const QList<QDateTime>& dates = {}) {
    auto form = std::make_unique<Form1>();
    for (const QString& t : kTitles)
        form->ListView1->AddColumn(t);
    EmailCollection.ReDim(static_cast<int>(messages.size()));
    for (const Message& m : messages) {
        const int row = form->ListView1->AddRow(m.date, {}, false, dates.value(form->ListView1->Count()));
        const QString fields[] = {m.from, m.name, m.address, m.subject, m.body};
        for (int k = 1; k <= 5; ++k)
            form->ListView1->SetSubItem(row, k, fields[k - 1]);
        form->ListView1->SetChecked(row, m.ticked);
        EmailRecord& rec = EmailCollection(row);
        rec.s_From = m.from;
        rec.s_FromName = m.name;
        rec.s_FromAddress = m.address;
        rec.s_Subject = m.subject;
        rec.s_ReceivedDate = m.date;
        rec.s_PlainText = m.body;
    }
    return form;
}

// Types the user name and password, picks Inbox and presses "Get All Emails", as a user does.
inline void FetchInbox(Form1& form, const QString& user, const QString& password) {
    form.Text1->clear();
    form.Text2->clear();
    QTest::keyClicks(form.Text1, user);
    QTest::keyClicks(form.Text2, password);
    QTest::mouseClick(form.Option3, Qt::LeftButton);
    QTest::mouseClick(form.PushButton10, Qt::LeftButton);
}
