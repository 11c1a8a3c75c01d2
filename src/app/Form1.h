#pragma once
#include "PasswordStore.h"
#include "PointerFeedback.h"
#include "ReportListView.h"
#include "SuiteProgressBar.h"
#include "SuitePushButton.h"

#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <memory>

class ImapComponent;
class clsChilkatIMAP;
class SkinFramework;

// The main window. Its handlers are defined with the subsystem that owns them: start-up and saved
// settings here, fetch commands and listing in list/, the export in export/, help in help/.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up sequence, then the window shows.
    void Load();
    void Form_Load();

    // Controls, by their designer names.
    QGroupBox* Frame5;
    std::array<QLabel*, 2> lblLabels;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QGroupBox* Frame2;
    QRadioButton* Option3;
    QRadioButton* Option4;
    QRadioButton* Option5;
    QRadioButton* Option6;
    QRadioButton* Option7;
    QRadioButton* Option8;
    QRadioButton* Option9;
    QGroupBox* Frame6;
    QLineEdit* txtSearch;
    SuitePushButton* PushButton10;
    SuitePushButton* PushButton2;
    ReportListView* ListView1;
    SuitePushButton* PushButton4;
    SuitePushButton* PushButton6;
    SuitePushButton* PushButton3;
    SuitePushButton* PushButton8;
    SuitePushButton* PushButton7;
    SuiteProgressBar* ProgressBar1;

    // The folder option buttons in folder-number order ("1" is Option3 ... "7" is Option9).
    std::array<QRadioButton*, 7> FolderOptions() const;

    // Non-visual components.
    std::shared_ptr<ImapComponent> ChilkatImap1;
    std::shared_ptr<SkinFramework> SkinFramework1;

    // The session of the fetch in progress; none between fetches.
    std::shared_ptr<clsChilkatIMAP> oChilkat;
    void SetSession(std::shared_ptr<clsChilkatIMAP> session); // connects or drops its events

    // Window-wide pointer shape and the custom image (the hand).
    MousePointer mousePointer() const { return pointer_.shape(); }
    void setMousePointer(MousePointer shape) { pointer_.set(shape); }
    void setMouseIcon(const QCursor& cursor) { pointer_.setIcon(cursor); }
    bool hasMouseIcon() const { return pointer_.hasIcon(); }

    // Saved settings (app/SavedSettingsHandlers.cpp).
    void Text1_Change();
    void Text2_Change();
    void SavePasswordNow(); // focus left the password box, or a fetch starts: typing is over
    void Option_Click(int number);

    // Fetch commands and listing (list/).
    void PushButton10_Click();
    void PushButton2_Click();
    void oChilkat_MailExtractListing(const QString& From, const QString& FromName, const QString& FromAddress,
                                     const QString& Subject, const QString& ReceivedDate,
                                     const QString& PlainTextBody, const QString& HTMLTextBody, int uID);
    void oChilkat_ScrapProgress(int P);

    // List commands (list/ListCommands.cpp).
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton6_Click();

    // Send To Excel (export/SendToExcel.cpp).
    void PushButton7_Click();

    // Help (help/HelpMessage.cpp).
    void PushButton8_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();
    void SetTabOrder();
    void InstallPointerFeedback(); // app/PointerFeedback.cpp

    WindowPointer pointer_{this};
    std::unique_ptr<PasswordStore> passwords_ = std::make_unique<PasswordStore>(); // keeps what Text2 holds
};
