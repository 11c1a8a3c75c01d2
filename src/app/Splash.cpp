#include "Splash.h"

#include "AppError.h"
#include "Platform.h"
#include "SavedSettings.h"
#include "Twips.h"
#include "WindowHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

namespace {
const QString kShowAgain = QStringLiteral("ShowAgain");

// Draws the frame lines above the picture; clicks go through to the check box.
class FrameLines : public QWidget {
public:
    FrameLines(Splash* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("FrameLines"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1));
        for (const QLine& l : owner_->LinesTwips())
            if (!l.isNull())
                p.drawLine(TwipsToPixels(l.x1()), TwipsToPixels(l.y1()), TwipsToPixels(l.x2()),
                           TwipsToPixels(l.y2()));
    }

private:
    Splash* owner_;
};

void WhiteBackground(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::Button, Qt::white); // a check box fills its background with the button role
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The saved choice as a number; text that is no number is a type mismatch, as it is for any
// conversion of a user's value.
double ShowAgainNumber() {
    const QString text = GetSetting(kSettingsApp, kSettingsSection, kShowAgain, QStringLiteral("0"));
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        throw AppError(ErrorNumber::TypeMismatch, QStringLiteral("Type mismatch"));
    return value;
}
} // namespace

Splash::Splash(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Splash"));
    WhiteBackground(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(TwipsRect(120, 240, 1215, 855));
    Check1 = new QCheckBox(QStringLiteral("Hide this at next startup"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    QFont f(QStringLiteral("Arial"), 9);
    f.setBold(true);
    Check1->setFont(f);
    WhiteBackground(Check1);
    check1Twips_ = QRect(120, 1200, 4215, 375);
    Check1->setGeometry(TwipsRect(120, 1200, 4215, 375));
    connect(Check1, &QCheckBox::clicked, this, &Splash::Check1_Click);
    frameLines_ = new FrameLines(this);
}

QString Splash::FirstPicture(const QString& folder) {
    // Directory order, ordinary visible files only: sub-folders, hidden files, sockets and devices are
    // skipped.
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    if (!it.hasNext())
        return {};
    return it.next();
}

void Splash::SplashShow() {
    if (ShowAgainNumber() != 0)
        return;
    const QString path = FirstPicture(Platform::ProgramFolder() + QStringLiteral("/Splash"));
    if (!FileExists(path))
        return;

    setWindowTitle(QStringLiteral("Brackenloom"));
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        throw AppError(ErrorNumber::InvalidPicture, QStringLiteral("Invalid picture"));
    picturePath_ = path;
    Image1->setPixmap(QPixmap::fromImage(image));

    // The picture at its natural size, with a 300-twip strip below it for the check box.
    const int w = PixelsToTwips(image.width());
    const int h = PixelsToTwips(image.height()) + 300;
    image1Twips_ = QRect(0, 0, w, h);
    Image1->setGeometry(TwipsRect(0, 0, w, h));
    setFixedSize(TwipsToPixels(w), TwipsToPixels(h));

    check1Twips_.moveTop(h - check1Twips_.height() - 20);
    Check1->setGeometry(
        TwipsRect(check1Twips_.left(), check1Twips_.top(), check1Twips_.width(), check1Twips_.height()));
    // A frame along the edges; the long ends are cut off by the window.
    lines_ = {QLine(0, 0, 0, 10000), QLine(0, 0, 10000, 0), QLine(w - 10, 0, w - 10, 10000),
              QLine(0, h - 10, 10000, h - 10)};
    frameLines_->setGeometry(rect());
    frameLines_->raise();

    show();
    CenterForm(*this);
    Platform::Wait(4);
    hide();
}

void Splash::Check1_Click() {
    SaveSetting(kSettingsApp, kSettingsSection, kShowAgain,
                Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

Splash& SplashForm() {
    // Once per run and never closed, only hidden; it ends with the process.
    static Splash* form = new Splash();
    return *form;
}

void SplashShow() {
    SplashForm().SplashShow();
}
