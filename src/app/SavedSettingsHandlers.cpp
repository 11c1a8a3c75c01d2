/*
 * Saves the user name and the chosen folder option, as number text, to the shared settings section
 * on each change, and passes passwords to passwords_.
 */
#include "Form1.h"
#include "SavedSettings.h"

void Form1::Text1_Change() {
    SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("User"), Text1->text());
}

void Form1::Text2_Change() {
    passwords_->Save(Text2->text());
}

void Form1::SavePasswordNow() {
    passwords_->SaveNow();
}

void Form1::Option_Click(int number) {
    SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("FolderOption"), QString::number(number));
}
