/*
 * Runs the main window's start-up. Load clears workbooks left by earlier runs, fills the window
 * through Form_Load and only then shows it, so the start screen of step 114 appears before the
 * window. Form_Load runs each step inside one ErrorTrap, each under its own label number.
 */
#include "CursorFile.h"
#include "EmailRecord.h"
#include "EnvironmentChecks.h"
#include "ErrorTrap.h"
#include "Form1.h"
#include "Platform.h"
#include "SavedSettings.h"
#include "Skin.h"
#include "Splash.h"
#include "WindowHelpers.h"
#include "ExcelCheck.h"
#include "SpreadsheetHandOver.h"

#include <QIcon>

// The product's page, opened on about one start in a hundred: until the project has a public page,
// the README that ships beside the program (nothing opens when it is missing).
QString ProductPage() {
    return ProgramPath(QStringLiteral("README.md"));
}

QIcon ApplicationIcon() {
    return QIcon(QStringLiteral(":/brackenloom/icon.png"));
}

void Form1::Load() {
    Spreadsheet::RemoveEarlierWorkbooks();
    Form_Load();
    show();
}

void Form1::Form_Load() {
    ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("Form_Load")};

    trap(100, [] { CheckOnline(); });
    trap(102, [&] { CenterForm(*this); });
    trap(104, [&] { ApplySkin(*this); });
    trap(106, [&] {
        setWindowTitle(QStringLiteral("Brackenloom"));
        setWindowIcon(ApplicationIcon());
    });
    const QString hand = ProgramPath(QStringLiteral("HAND-M.CUR"));
    // Step 110 runs only when step 108 finds the cursor file beside the program.
    if (trap.test(108, [&] { return FileExists(hand); }))
        trap(110, [&] { setMouseIcon(LoadCursorFile(hand)); });
    trap(112, [] {
        if (Platform::DrawOneToHundred() == 7 && FileExists(ProductPage()))
            Platform::StartDetached(QStringLiteral("xdg-open"), {ProductPage()});
    });
    trap(114, [] { SplashShow(); });
    trap(138, [&] { Text1->setText(GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("User"))); });
    trap(140, [&] { passwords_->Restore([this](const QString& password) { Text2->setText(password); }); });

    // Compared as strings: " 1" or "01" match nothing and leave the first option selected.
    const auto options = FolderOptions();
    // Seven options are tested in order under labels 152, 156, ..., 176 and clicked under the
    // label after. A saved "3" matches at i = 2 (label 160) and is clicked under 162, and the loop
    // stops at the first match.
    for (int i = 0; i < 7; ++i) {
        const int label = 152 + 4 * i;
        if (trap.test(label, [&] {
                return GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("FolderOption")) ==
                       QString::number(i + 1);
            })) {
            trap(label + 2, [&] { options[i]->click(); });
            break;
        }
    }

    for (const ListColumn& column : kListColumns)
        trap(column.addLabel, [&] { ListView1->AddColumn(column.title.toString()); });
    // c is raised before each step, so the columns are passed as 1, 2, ... in the order they were
    // added.
    int c = 0;
    for (const ListColumn& column : kListColumns) {
        ++c;
        trap(column.widthLabel, [&] { ListView1->SetColumnWidthTwips(c, column.widthTwips); });
    }
    trap(204, [&] { ListView1->Clear(); });
    trap(206, [&] { ListView1->viewport()->update(); });
    trap(208, [] { CheckExcel(); });
}
