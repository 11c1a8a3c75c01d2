#pragma once
#include "PointerFeedback.h"

#include <QCursor>
#include <QDialog>
#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class SuitePushButton;
class clsChilkatIMAP;

// "Get Some Emails": asks for the first and last message position and writes them into the
// session. One object for the whole run; its window and controls are built afresh at every showing,
// so the boxes never remember the last range.
class Form2 : public QDialog {
    Q_OBJECT
public:
    // The program's one range dialog.
    static Form2& Instance();

    std::shared_ptr<clsChilkatIMAP> ChilkatIMAP() const { return session_; }
    void setChilkatIMAP(std::shared_ptr<clsChilkatIMAP> session) { session_ = std::move(session); }
    int MaxMessage() const { return maxMessage_; }
    void setMaxMessage(int count) { maxMessage_ = count; }

    // Loads the dialog and shows it modally with owner as its owner; returns once it is unloaded.
    // An error while loading passes to the caller and the dialog is not shown.
    void Show(QWidget* owner);

    // Controls of the current showing (null before the first one). Index 0 is From, 1 is To.
    std::array<QLabel*, 2> Label1{};
    std::array<QLineEdit*, 2> Text1{};
    SuitePushButton* PushButton1 = nullptr;

    void PushButton1_Click();

    MousePointer mousePointer() const { return pointer_.shape(); }
    void setMousePointer(MousePointer shape) { pointer_.set(shape); }

protected:
    void done(int result) override; // every way of closing ends here: the unload
    void keyPressEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Form2();
    void BuildControls();
    void Form_Load();

    std::shared_ptr<clsChilkatIMAP> session_;
    int maxMessage_ = 0;
    WindowPointer pointer_{this};
};
