#include "Form2.h"

#include "ErrorTrap.h"
#include "MessageBoxes.h"
#include "NumberReading.h"
#include "Platform.h"
#include "ProgramValues.h"
#include "Twips.h"
#include "WindowHelpers.h"
#include "CursorFile.h"
#include "Form1.h"
#include "SuitePushButton.h"
#include "clsChilkatIMAP.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

QIcon ApplicationIcon(); // app/Startup.cpp

namespace {
constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                   Qt::MSWindowsFixedSizeDialogHint;

QFont DialogFont() {
    QFont f(QStringLiteral("Arial"), 9);
    f.setBold(true);
    return f;
}
} // namespace

Form2& Form2::Instance() {
    // Never destroyed: the object and its properties last until the process ends.
    static Form2* form = new Form2();
    return *form;
}

Form2::Form2() : QDialog(nullptr, kFlags) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Get Some Emails"));
    setFont(DialogFont());
    setFixedSize(TwipsToPixels(4200), TwipsToPixels(2040));
    setMouseTracking(true);
}

void Form2::BuildControls() {
    // A new showing starts from the layout, never from what the last one held.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete w;
    pointer_.reset();

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto place = [](QWidget* w, int left, int top, int width, int height, const QString& name, int tabIndex) {
        w->setObjectName(name);
        w->setGeometry(TwipsRect(left, top, width, height));
        w->setProperty("TabIndex", tabIndex);
    };
    Label1[0] = new QLabel(QStringLiteral("From:"), this);
    place(Label1[0], 540, 360, 1575, 255, QStringLiteral("Label1_0"), 0);
    Label1[1] = new QLabel(QStringLiteral("To (Max of 0):"), this);
    place(Label1[1], 2160, 360, 1575, 255, QStringLiteral("Label1_1"), 1);
    Text1[0] = new QLineEdit(QStringLiteral("1"), this);
    place(Text1[0], 540, 660, 1515, 375, QStringLiteral("Text1_0"), 2);
    Text1[1] = new QLineEdit(QStringLiteral("1"), this);
    place(Text1[1], 2160, 660, 1515, 375, QStringLiteral("Text1_1"), 3);
    PushButton1 = new SuitePushButton(QStringLiteral("Continue"), this);
    place(PushButton1, 540, 1320, 3135, 435, QStringLiteral("PushButton1"), 4);

    for (QLabel* l : Label1) {
        QPalette p = l->palette();
        p.setColor(QPalette::Window, Qt::white);
        l->setPalette(p);
        l->setAutoFillBackground(true);
        // A label has no pointer rule: over it the pointer keeps the shape last set.
        l->setAttribute(Qt::WA_NoMousePropagation);
    }
    // A screen reader names each box after its label; the captions hold no "&", so nothing drawn changes.
    Label1[0]->setBuddy(Text1[0]);
    Label1[1]->setBuddy(Text1[1]);
    for (QLineEdit* t : Text1) {
        t->setMouseTracking(true);
        t->installEventFilter(this);
    }
    QWidget::setTabOrder(Text1[0], Text1[1]);
    QWidget::setTabOrder(Text1[1], PushButton1);

    connect(PushButton1, &SuitePushButton::Click, this, &Form2::PushButton1_Click);
    connect(PushButton1, &SuitePushButton::MouseMove, this, [this] {
        if (pointer_.shape() != MousePointer::Hourglass)
            setMousePointer(MousePointer::Custom);
    });
}

void Form2::Form_Load() {
    SetFaceColor(*this);
    setWindowIcon(ApplicationIcon());
    CenterForm(*this);
    const QString hand = ProgramPath(QStringLiteral("HAND-M.CUR"));
    if (FileExists(hand))
        pointer_.setIcon(LoadCursorFile(hand));
    RangeConfirmed = false;
    Text1[1]->setText(QString::number(maxMessage_));
    Label1[1]->setText(QStringLiteral("To (Max of ") + QString::number(maxMessage_) + QStringLiteral(")"));
    // The To box comes first, so it has the focus when the dialog shows.
    Text1[1]->setProperty("TabIndex", 0);
    Label1[0]->setProperty("TabIndex", 1);
    Label1[1]->setProperty("TabIndex", 2);
    QWidget::setTabOrder(Text1[1], Text1[0]);
    QWidget::setTabOrder(Text1[0], PushButton1);
    Text1[1]->setFocus(Qt::OtherFocusReason);
    Text1[1]->setSelection(0, Text1[1]->text().size());
}

void Form2::Show(QWidget* owner) {
    setParent(owner, kFlags);
    // The owner may go away before the program ends; this object must not go with it.
    auto unparent = qScopeGuard([this] { setParent(nullptr, kFlags); });
    BuildControls();
    Form_Load();
    exec();
}

void Form2::PushButton1_Click() {
    ErrorTrap trap{QStringLiteral("Form3"), QStringLiteral("PushButton1_Click")};
    auto session = [this]() -> clsChilkatIMAP& { return Required(session_); };

    if (trap.test(100, [&] { return ReadNumber(Text1[0]->text()) <= 0; })) {
        trap(102, [] {
            MsgBox(QStringLiteral("Please input a value greater than zero!"), MsgStyle::Exclamation);
        });
        return;
    }
    if (trap.test(104, [&] {
            const double to = ReadNumber(Text1[1]->text());
            return to <= 0 || to > maxMessage_;
        })) {
        trap(106, [&] {
            MsgBox(QStringLiteral("Please input max value greater than zero (0) and less than or equal to ") +
                       QString::number(maxMessage_) + QStringLiteral("!"),
                   MsgStyle::Exclamation);
        });
        return;
    }
    trap(108, [&] { session().setCurrentLocation(RoundToInt32(ReadNumber(Text1[0]->text()))); });
    trap(110, [&] { session().setMaxRecord(RoundToInt32(ReadNumber(Text1[1]->text()))); });
    trap(112, [] { RangeConfirmed = true; });
    trap(114, [this] { accept(); });
}

void Form2::done(int result) {
    ShowDoneNotice = true;
    QDialog::done(result);
}

void Form2::keyPressEvent(QKeyEvent* e) {
    // There is no Cancel button, so Escape does not close the dialog.
    if (e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

void Form2::mouseMoveEvent(QMouseEvent* e) {
    // Moves a child did not take (the button ignores them) come up here: only the bare
    // background counts as the dialog's own.
    if (!childAt(e->position().toPoint()) && pointer_.shape() != MousePointer::Hourglass)
        setMousePointer(MousePointer::Default);
    QDialog::mouseMoveEvent(e);
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && (watched == Text1[0] || watched == Text1[1]) &&
        pointer_.shape() != MousePointer::Hourglass)
        setMousePointer(MousePointer::Default);
    return QDialog::eventFilter(watched, event);
}
