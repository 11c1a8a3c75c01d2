/*
 * Builds the main window and wires it up. The constructor sets the font, the white background and
 * a fixed size, then creates each control at a fixed twip position. Only after that does it name
 * the controls for screen readers, link the tab order, connect handlers and pointer feedback, and
 * create the IMAP component. The fetch session is attached and detached only through SetSession,
 * which connects or drops its signals along with it. An event filter on the two login boxes
 * selects their text on focus and hands the password on when focus leaves it. Closing flushes the
 * pending keyring write and ends the process.
 */
#include "Form1.h"

#include "Accessibility.h"
#include "FrameBox.h"

#include "ImapComponent.h"
#include "Platform.h"
#include "Skin.h"
#include "Twips.h"
#include "clsChilkatIMAP.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFocusEvent>

namespace {
// Set on the window, so children take this bold 9-point font unless they set their own.
QFont WindowFont() {
    QFont f(QStringLiteral("Arial"), 9);
    f.setBold(true);
    return f;
}

// The palette colour alone is not painted on a plain widget; autoFillBackground makes it fill its
// own area instead of showing its parent's.
void White(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    // Option buttons fill their box with the button colour.
    if (qobject_cast<QRadioButton*>(w))
        p.setColor(QPalette::Button, Qt::white);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Returns the same pointer with its own type, so creating, naming, placing and storing a control
// fit in one expression.
template <typename W> W* Place(W* w, int left, int top, int width, int height, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(TwipsRect(left, top, width, height));
    return w;
}
} // namespace

// The flags give title, system menu, minimise and close buttons but no maximise, matching the
// fixed size below.
Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    InstallAccessibleInterfaces();
    setObjectName(QStringLiteral("Form1"));
    setFont(WindowFont());
    White(this);
    setFixedSize(TwipsToPixels(8040), TwipsToPixels(7755));
    // Must come before the calls below it, which all dereference the control pointers it fills.
    BuildControls();
    NameForScreenReaders(*this);
    SetTabOrder();
    ConnectHandlers();
    InstallPointerFeedback();
    ChilkatImap1 = std::make_shared<ImapComponent>();
}

// Disconnecting the session first means none of its signals can reach a window that is being torn
// down.
Form1::~Form1() {
    SetSession(nullptr);
}

void Form1::BuildControls() {
    // A child's position counts from its frame's corner: Text1 at 1320,300 lies 1320 twips right
    // of Frame5's left edge, which itself is at 120 in the window.
    Frame5 = Place(new FrameBox(QStringLiteral("Gmail Login"), this), 120, 120, 7800, 1290, "Frame5");
    Text1 = Place(new QLineEdit(Frame5), 1320, 300, 6240, 345, "Text1");
    Text2 = Place(new QLineEdit(Frame5), 1320, 750, 6240, 345, "Text2");
    Text2->setEchoMode(QLineEdit::Password);
    // A star for each character typed, not the style's bullet; a sheet of its own, so a skin's sheet
    // on the window cannot change it.
    Text2->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    lblLabels[0] = Place(new QLabel(QStringLiteral("Username:"), Frame5), 240, 345, 1320, 270, "lblLabels_0");
    lblLabels[1] = Place(new QLabel(QStringLiteral("Password:"), Frame5), 240, 795, 1080, 270, "lblLabels_1");
    // The "Username:" label reaches under the text box: labels lie beneath the boxes they overlap.
    // Each goes just beneath its own box, so a screen reader meets label, box, label, box.
    lblLabels[0]->stackUnder(Text1);
    lblLabels[1]->stackUnder(Text2);

    Frame2 = Place(new FrameBox(QStringLiteral("Folder"), this), 120, 1470, 7800, 700, "Frame2");
    Option3 = Place(new QRadioButton(QStringLiteral("Inbox"), Frame2), 240, 300, 855, 255, "Option3");
    Option4 = Place(new QRadioButton(QStringLiteral("All Mail"), Frame2), 1200, 300, 975, 255, "Option4");
    Option5 = Place(new QRadioButton(QStringLiteral("Drafts"), Frame2), 2280, 300, 855, 255, "Option5");
    Option6 = Place(new QRadioButton(QStringLiteral("Sent Mail"), Frame2), 3360, 300, 1095, 255, "Option6");
    Option7 = Place(new QRadioButton(QStringLiteral("Spam"), Frame2), 4680, 300, 855, 255, "Option7");
    Option8 = Place(new QRadioButton(QStringLiteral("Starred"), Frame2), 5640, 300, 975, 255, "Option8");
    Option9 = Place(new QRadioButton(QStringLiteral("Trash"), Frame2), 6840, 300, 855, 255, "Option9");
    // Radio buttons sharing a parent are exclusive, so with Inbox checked exactly one folder is
    // chosen from the start.
    Option3->setChecked(true);

    Frame6 =
        Place(new FrameBox(QStringLiteral("Optional: Filter (Only messages containing characters below will "
                                          "be added to the list)"),
                           this),
              120, 2250, 7800, 810, "Frame6");
    txtSearch = Place(new QLineEdit(Frame6), 240, 300, 7335, 345, "txtSearch");

    PushButton10 = Place(new SuitePushButton(QStringLiteral("Get All Emails"), this), 120, 3180, 3840, 405,
                         "PushButton10");
    PushButton2 = Place(new SuitePushButton(QStringLiteral("Get Some Emails"), this), 4080, 3180, 3840, 405,
                        "PushButton2");
    ListView1 = Place(new ReportListView(this), 120, 3690, 7800, 1905, "ListView1");
    ListView1->setToolTip(QStringLiteral("Move bar to right and out of window to reveal full names."));
    // palette() here is the window's, where White changed only the Window role, so the list's Base
    // becomes the window's own Base colour.
    QPalette lp = ListView1->palette();
    lp.setColor(QPalette::Base, palette().color(QPalette::Base));
    ListView1->setPalette(lp);
    PushButton4 =
        Place(new SuitePushButton(QStringLiteral("Select All"), this), 120, 5700, 3840, 405, "PushButton4");
    PushButton6 = Place(new SuitePushButton(QStringLiteral("Deselect All"), this), 4080, 5700, 3840, 405,
                        "PushButton6");
    PushButton3 =
        Place(new SuitePushButton(QStringLiteral("Clear List"), this), 120, 6210, 3840, 405, "PushButton3");
    PushButton8 =
        Place(new SuitePushButton(QStringLiteral("Help"), this), 4080, 6210, 3840, 405, "PushButton8");
    PushButton7 = Place(new SuitePushButton(QStringLiteral("Send To Excel"), this), 120, 6720, 7800, 405,
                        "PushButton7");
    ProgressBar1 = Place(new SuiteProgressBar(this), 120, 7230, 7800, 405, "ProgressBar1");
    ProgressBar1->setText(QStringLiteral("Progress Bar"));

    // Only frames, labels and option buttons are whitened; text boxes, buttons, the list and the
    // progress bar keep their own palettes.
    for (QWidget* w :
         std::initializer_list<QWidget*>{Frame5, Frame2, Frame6, lblLabels[0], lblLabels[1], Option3, Option4,
                                         Option5, Option6, Option7, Option8, Option9})
        White(w);
}

// Every widget gets its TabIndex property, but only focusable ones join the chain, linked in array
// order; a NoFocus entry is skipped and the next focusable one follows the last linked one.
void Form1::SetTabOrder() {
    // Tab indexes of the layout; controls that take no focus keep theirs as a property.
    const std::pair<QWidget*, int> order[] = {
        {Text1, 0},        {Text2, 1},        {Option3, 2},       {Option4, 3},       {Option5, 4},
        {Option6, 5},      {Option7, 6},      {Option8, 7},       {Option9, 8},       {ListView1, 9},
        {Frame2, 10},      {Frame5, 11},      {lblLabels[0], 12}, {lblLabels[1], 13}, {PushButton2, 14},
        {PushButton4, 15}, {PushButton6, 16}, {PushButton7, 17},  {PushButton8, 18},  {ProgressBar1, 19},
        {Frame6, 20},      {txtSearch, 21},   {PushButton10, 22}, {PushButton3, 23}};
    // Holds the last focusable widget; the first has no predecessor, so no link is made for it.
    QWidget* previous = nullptr;
    for (const auto& [w, index] : order) {
        w->setProperty("TabIndex", index);
        if (w->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// Index plus one is the folder number used by Option_Click.
std::array<QRadioButton*, 7> Form1::FolderOptions() const {
    return {Option3, Option4, Option5, Option6, Option7, Option8, Option9};
}

void Form1::ConnectHandlers() {
    connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
    connect(Text2, &QLineEdit::textChanged, this, &Form1::Text2_Change);
    Text1->installEventFilter(this);
    Text2->installEventFilter(this);
    const auto options = FolderOptions();
    // i is captured by value, so each button reports its own number: Option3 gives 1, Option9
    // gives 7.
    for (int i = 0; i < 7; ++i)
        connect(options[i], &QRadioButton::clicked, this, [this, i] { Option_Click(i + 1); });
    connect(PushButton10, &SuitePushButton::Click, this, &Form1::PushButton10_Click);
    connect(PushButton2, &SuitePushButton::Click, this, &Form1::PushButton2_Click);
    connect(PushButton3, &SuitePushButton::Click, this, &Form1::PushButton3_Click);
    connect(PushButton4, &SuitePushButton::Click, this, &Form1::PushButton4_Click);
    connect(PushButton6, &SuitePushButton::Click, this, &Form1::PushButton6_Click);
    connect(PushButton7, &SuitePushButton::Click, this, &Form1::PushButton7_Click);
    connect(PushButton8, &SuitePushButton::Click, this, &Form1::PushButton8_Click);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // Focus on a login field selects its whole text, so typing replaces it.
    if (event->type() == QEvent::FocusIn && (watched == Text1 || watched == Text2)) {
        // watched was checked above to be Text1 or Text2, so it really is a QLineEdit.
        auto* edit = static_cast<QLineEdit*>(watched);
        edit->setSelection(0, edit->text().size());
    }
    // A popup (the box's own menu) leaves the user in the box; anything else ends the typing.
    if (event->type() == QEvent::FocusOut && watched == Text2 &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        SavePasswordNow();
    // Nothing is consumed: the boxes still receive every focus event after this.
    return QWidget::eventFilter(watched, event);
}

// Dropping all of the old session's connections to this window first keeps a replaced fetch's
// listing or progress from reaching the list; a null session leaves none connected.
void Form1::SetSession(std::shared_ptr<clsChilkatIMAP> session) {
    if (oChilkat)
        oChilkat->disconnect(this);
    oChilkat = std::move(session);
    if (oChilkat) {
        // With this window as the context object, the connections also end if the window is
        // destroyed first.
        connect(oChilkat.get(), &clsChilkatIMAP::MailExtractListing, this,
                &Form1::oChilkat_MailExtractListing);
        connect(oChilkat.get(), &clsChilkatIMAP::ScrapProgress, this, &Form1::oChilkat_ScrapProgress);
    }
}

void Form1::closeEvent(QCloseEvent* e) {
    // Settings are written as they change; only the password's last change may still be on its way to
    // the keyring, and it gets a short, bounded moment. Then the end comes at once, also mid-fetch.
    e->accept();
    // Flush returns at once when no write is under way, otherwise after the keyring settles or its
    // time bound passes.
    passwords_->Flush();
    Platform::ExitProcess(0);
}
