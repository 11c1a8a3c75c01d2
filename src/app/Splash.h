#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QLine>
#include <QWidget>
#include <array>

// The start screen: the first picture of the "Splash" folder beside the program, shown for 4
// seconds at start-up with a check box that hides it at later starts.
class Splash : public QWidget {
    Q_OBJECT
public:
    explicit Splash(QWidget* parent = nullptr);

    // Shows the screen for its full time and hides it again, or returns at once when hidden by the
    // user's choice or when there is no picture. Throws AppError for a saved choice that is not a
    // number and for a picture that cannot be read.
    void SplashShow();

    // The picture file the screen would show: the first ordinary file the folder lists, or empty.
    static QString FirstPicture(const QString& folder);

    QLabel* Image1;
    QCheckBox* Check1;

    // Layout in twips, as computed from the picture (for the window's geometry in pixels see geometry()).
    QRect Image1Twips() const { return image1Twips_; }
    QRect Check1Twips() const { return check1Twips_; }
    std::array<QLine, 4> LinesTwips() const { return lines_; } // Line1 .. Line4: left, top, right, bottom
    QString PicturePath() const { return picturePath_; }

    void Check1_Click();

private:
    QRect image1Twips_;
    QRect check1Twips_;
    std::array<QLine, 4> lines_{};
    QString picturePath_;
    QWidget* frameLines_;
};

// The program's one start screen (created on first use, lives until the program ends).
Splash& SplashForm();

// Start-up step 114.
void SplashShow();
