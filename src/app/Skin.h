#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class Form1;

// Our skin component. A skin is a Qt style sheet in a file; the component checks it when loading and
// sets it on the windows it skins. Its members keep the numbers the window drives it by.
class SkinFramework : public QObject {
    Q_OBJECT
public:
    // Bits of ApplyOptions.
    static constexpr int kStyledBackground =
        1; // the skin paints the window's own background (borders, images)

    ~SkinFramework() override;

    // Member 2: loads and checks a skin file. Our files hold one skin, so the variant must be empty.
    // Throws AppError when the file cannot be read or is damaged (see SkinSheetProblem).
    virtual void LoadSkin(const QString& path, const QString& variant);

    // Member 1: option bits for the windows skinned from now on.
    virtual int ApplyOptions() const { return options_; }
    virtual void SetApplyOptions(int options) { options_ = options; }

    // Member 5: dialogs and message boxes shown after a window was skinned take the skin too; other
    // windows (the start screen) keep their own design.
    virtual bool AutoApplyNewWindows() const { return autoNewWindows_; }
    virtual void SetAutoApplyNewWindows(bool on) { autoNewWindows_ = on; }

    // Member 10: pop-ups and tool tips take the skin too (with member 5 they would be left plain).
    virtual bool ApplyToPopups() const { return popups_; }
    virtual void SetApplyToPopups(bool on) { popups_ = on; }

    // Member 3: skins a window and its controls. Throws AppError when no skin is loaded.
    virtual void ApplyWindow(QWidget* window);

    QString StyleSheet() const { return sheet_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Skin(QWidget* window);

    QString sheet_;
    bool loaded_ = false;
    int options_ = 0;
    bool autoNewWindows_ = false;
    bool popups_ = false;
    bool filtering_ = false;
};

// The skin file beside the program.
inline const QString kSkinFile = QStringLiteral("x/o.cjs");

// Why a style sheet text is damaged, or empty when it is well formed. Well formed means: one or more
// rules "selector[, selector] { property: value; ... }", no nesting, every brace, bracket, parenthesis,
// quote and comment closed, each declaration a property name, a colon and a non-empty value, no
// "@" rules and no control characters.
QString SkinSheetProblem(const QString& sheet);

// Start-up step 104: when the skin file is beside the program, recolour the window and skin it.
void ApplySkin(Form1& form);
