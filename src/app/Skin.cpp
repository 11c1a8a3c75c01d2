/*
 * SkinSheetProblem scans a style sheet once, character by character, tracking whether it is inside
 * a rule, the text read so far and the open brackets, and returns the first problem with its line.
 * LoadSkin reads the file, decodes it as strict UTF-8, drops a byte-order mark and checks it; only
 * then does it keep the sheet and count as loaded. ApplyWindow needs a loaded skin. It styles the
 * window, and when automatic or pop-up skinning is on, it installs one application-wide filter
 * that styles dialogs or pop-ups as they are shown. ApplySkin runs this sequence at start-up.
 */
#include "Skin.h"

#include "AppError.h"
#include "Form1.h"
#include "Platform.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {
// Set on every window Skin styles, so the filter skips it on later Show events.
const char* const kSkinnedProperty = "brackenloomSkinned";

// Line number (from 1) of a position, for messages.
int LineOf(const QString& text, qsizetype pos) {
    return 1 + static_cast<int>(QStringView(text).left(pos).count(QLatin1Char('\n')));
}

// Accepts "background-color" or "min_width" but rejects "font size", because of the space, and
// rejects an empty name.
bool IsPropertyName(QStringView name) {
    if (name.isEmpty())
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
            return false;
    return true;
}
} // namespace

QString SkinSheetProblem(const QString& sheet) {
    enum class In { Outside, Block };
    In where = In::Outside;
    QString piece; // the selector, or the declaration being read
    // Where the piece's first non-space character sits, so selector messages name the selector's
    // line rather than the brace's.
    qsizetype pieceStart = 0;
    int rules = 0;
    // Used as a stack: "[a(b])" fails at ']' because the innermost open bracket is '('.
    QString brackets; // open ( and [ inside the current piece
    auto at = [&](qsizetype pos) { return QStringLiteral("line %1: ").arg(LineOf(sheet, pos)); };

    // Splits at the first colon only, so a value such as url(a:b) keeps its own colons; "color:
    // red" gives the name "color" and the value "red".
    auto endDeclaration = [&](qsizetype pos) -> QString {
        const QString d = piece.trimmed();
        piece.clear();
        if (d.isEmpty())
            return {}; // an empty declaration (";;" or "{ }") is harmless
        const qsizetype colon = d.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return at(pos) + QStringLiteral("a declaration without a colon");
        if (!IsPropertyName(QStringView(d).left(colon).trimmed()))
            return at(pos) + QStringLiteral("a declaration without a valid property name");
        if (QStringView(d).mid(colon + 1).trimmed().isEmpty())
            return at(pos) + QStringLiteral("a declaration without a value");
        return {};
    };

    for (qsizetype i = 0; i < sheet.size(); ++i) {
        const QChar c = sheet.at(i);
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char('\t'))
            return at(i) + QStringLiteral("a control character");
        if (c == QLatin1Char('/') && i + 1 < sheet.size() && sheet.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sheet.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                return at(i) + QStringLiteral("a comment that is never closed");
            i = end + 1;
            piece += QLatin1Char(' ');
            continue;
        }
        // Quoted text is copied whole, so braces, semicolons and brackets inside it count for
        // nothing. A backslash skips the next character, and a newline before the closing quote
        // leaves the quote unclosed.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < sheet.size() && sheet.at(j) != c && sheet.at(j) != QLatin1Char('\n')) {
                if (sheet.at(j) == QLatin1Char('\\'))
                    ++j;
                ++j;
            }
            if (j >= sheet.size() || sheet.at(j) != c)
                return at(i) + QStringLiteral("a quoted text that is never closed");
            if (piece.trimmed().isEmpty())
                pieceStart = i;
            piece += sheet.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            brackets += c;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            const QChar open = c == QLatin1Char(')') ? QLatin1Char('(') : QLatin1Char('[');
            if (brackets.isEmpty() || brackets.back() != open)
                return at(i) + QStringLiteral("'%1' without its opening bracket").arg(c);
            brackets.chop(1);
        } else if (c == QLatin1Char('{')) {
            if (!brackets.isEmpty())
                return at(i) + QStringLiteral("a bracket that is never closed");
            if (where == In::Block)
                return at(i) + QStringLiteral("a rule inside a rule");
            const QString selector = piece.trimmed();
            if (selector.isEmpty())
                return at(i) + QStringLiteral("a rule without a selector");
            if (selector.startsWith(QLatin1Char('@')))
                return at(pieceStart) + QStringLiteral("an @ rule, which style sheets do not have");
            // A ';' here means a declaration stood before any rule, as in "color: red; QLabel {".
            if (selector.contains(QLatin1Char(';')))
                return at(pieceStart) + QStringLiteral("a declaration outside any rule");
            for (const QString& part : selector.split(QLatin1Char(',')))
                if (part.trimmed().isEmpty())
                    return at(pieceStart) + QStringLiteral("an empty selector in a list");
            piece.clear();
            where = In::Block;
            continue;
        } else if (c == QLatin1Char('}')) {
            if (where != In::Block)
                return at(i) + QStringLiteral("'}' without a rule");
            if (!brackets.isEmpty())
                return at(i) + QStringLiteral("a bracket that is never closed");
            if (QString p = endDeclaration(i); !p.isEmpty())
                return p;
            ++rules;
            where = In::Outside;
            continue;
        } else if (c == QLatin1Char(';') && where == In::Block && brackets.isEmpty()) {
            if (QString p = endDeclaration(i); !p.isEmpty())
                return p;
            continue;
        }
        if (piece.trimmed().isEmpty() && !c.isSpace())
            pieceStart = i;
        piece += c;
    }
    // At the end, an open rule, leftover non-space text or no completed rule at all makes the
    // sheet damaged.
    if (where == In::Block)
        return at(sheet.size()) + QStringLiteral("a rule that is never closed");
    if (!piece.trimmed().isEmpty())
        return at(pieceStart) + QStringLiteral("text after the last rule");
    if (rules == 0)
        return QStringLiteral("no rule at all");
    return {};
}

SkinFramework::~SkinFramework() = default;

void SkinFramework::LoadSkin(const QString& path, const QString& variant) {
    if (!variant.isEmpty())
        throw AppError(ErrorNumber::InvalidProcedureCall,
                       QStringLiteral("Invalid procedure call or argument"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(ErrorNumber::PathFileAccess, QStringLiteral("Path/File access error"));
    const QByteArray bytes = file.readAll();
    // A read can fail after a successful open, so the file's error state is checked too.
    if (file.error() != QFileDevice::NoError)
        throw AppError(ErrorNumber::PathFileAccess, QStringLiteral("Path/File access error"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw AppError(ErrorNumber::InvalidFileFormat,
                       QStringLiteral("Invalid file format: the skin is not UTF-8 text"));
    // The mark is not a control character, so without this it would become part of the first
    // selector.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (const QString problem = SkinSheetProblem(text); !problem.isEmpty())
        throw AppError(ErrorNumber::InvalidFileFormat, QStringLiteral("Invalid file format: ") + problem);
    // Kept only after every check passes, so a failed load leaves the previous sheet and loaded
    // state as they were.
    sheet_ = text;
    loaded_ = true;
}

void SkinFramework::Skin(QWidget* window) {
    // The option bits are read each time a window is skinned, so changing them affects only
    // windows skinned afterwards.
    window->setAttribute(Qt::WA_StyledBackground, (options_ & kStyledBackground) != 0);
    window->setStyleSheet(sheet_);
    window->setProperty(kSkinnedProperty, true);
}

void SkinFramework::ApplyWindow(QWidget* window) {
    if (!loaded_)
        throw AppError(ErrorNumber::InvalidProcedureCall, QStringLiteral("No skin is loaded"));
    if (!window)
        throw AppError(ErrorNumber::ObjectRequired, QStringLiteral("Object required"));
    Skin(window);
    // Installed at most once, and only if automatic or pop-up skinning is already on when a window
    // is applied; turning them on later installs no filter.
    if ((autoNewWindows_ || popups_) && !filtering_ && qApp) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
}

bool SkinFramework::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    // Windows that are already skinned or that carry a style sheet of their own are left alone.
    // The filter returns false for every event, so every event still reaches its target.
    if (!w->isWindow() || w->property(kSkinnedProperty).toBool() || !w->styleSheet().isEmpty())
        return false;
    const Qt::WindowType type = w->windowType();
    const bool popup = type == Qt::Popup || type == Qt::ToolTip;
    // Plain windows (the start screen) keep their own design; dialogs and message boxes follow the skin.
    if (popup ? popups_ : (autoNewWindows_ && qobject_cast<QDialog*>(w)))
        Skin(w);
    return false;
}

void ApplySkin(Form1& form) {
    const QString path = ProgramPath(kSkinFile);
    // Only an ordinary, visible file counts, as a directory search would find it.
    const QFileInfo info(path);
    // A missing or hidden skin file, or a directory of that name, leaves the program unskinned
    // without error.
    if (!info.isFile() || info.isHidden())
        return;
    SetFaceColor(form);
    if (!form.SkinFramework1)
        form.SkinFramework1 = std::make_shared<SkinFramework>();
    SkinFramework& skin = *form.SkinFramework1;
    // LoadSkin may throw here, after the window has been recoloured but before it is skinned.
    skin.LoadSkin(path, QString());
    // The options are set before ApplyWindow, so the form gets a styled background and the filter
    // is installed.
    skin.SetApplyOptions(skin.ApplyOptions() | SkinFramework::kStyledBackground);
    skin.SetAutoApplyNewWindows(true);
    skin.SetApplyToPopups(true);
    skin.ApplyWindow(&form);
}
