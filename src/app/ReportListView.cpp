#include "ReportListView.h"

#include "Accessibility.h"
#include "AppError.h"
#include "Twips.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace {
// Draws at most kDrawnChars of a cell, on one line; the item keeps the whole text. The cut is made
// before anything else touches the text, so a body of megabytes costs no more to draw than a line.
class ShortTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale&) const override {
        return ReportListView::DrawnText(value.toString());
    }

    // Eliding lays out all of the text it is given, so a cell is given only what can reach the
    // column's end: no printing character of the list's font is narrower than kNarrowestGlyphPx
    // pixels, so what is kept is still wider than the column and the ellipsis still shows.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const qsizetype reach = opt.rect.width() / kNarrowestGlyphPx + 2;
        if (opt.text.size() > reach)
            opt.text.truncate(reach);
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    }

private:
    static constexpr int kNarrowestGlyphPx = 2;
};

constexpr int kDateRole = Qt::UserRole; // a row's date and time, on its first cell

// A row whose cells a screen reader reads as they are drawn: a megabyte body is not read out whole.
class ReportRow : public QTreeWidgetItem {
public:
    QVariant data(int column, int role) const override {
        if (role == Qt::AccessibleTextRole)
            return ReportListView::DrawnText(QTreeWidgetItem::data(column, Qt::DisplayRole).toString());
        return QTreeWidgetItem::data(column, role);
    }
};
} // namespace

QString ReportListView::DrawnText(const QString& cell) {
    QString text = cell.left(kDrawnChars); // copies the head only
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return text;
}

ReportListView::ReportListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideRight);
    setColumnCount(0);
    setHeaderLabels({});
    header()->setStretchLastSection(false);
    setItemDelegate(new ShortTextDelegate(this));
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    layoutTimer_.setSingleShot(true);
    layoutTimer_.setInterval(kAppendLayoutMs);
    connect(&layoutTimer_, &QTimer::timeout, this, [this] { doItemsLayout(); });
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                if (!QAccessible::isActive())
                    return;
                settleLayout(); // a screen reader knows only of rows laid out
                AnnounceCheckChanges(*this, first, last, roles);
            });
}

void ReportListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    // A tree view lays out every row again, and repaints, for each insertion: with one row per
    // message and a yield after each, that grows with the list and stalls long fetches. Rows
    // appended at the end change nothing above them, so their layout is gathered and done a few
    // times a second instead.
    if (!parent.isValid() && end == topLevelItemCount() - 1) {
        QAbstractItemView::rowsInserted(parent, start, end);
        if (!layoutTimer_.isActive())
            layoutTimer_.start();
        return;
    }
    QTreeWidget::rowsInserted(parent, start, end);
}

void ReportListView::settleLayout() {
    if (layoutTimer_.isActive()) {
        layoutTimer_.stop();
        doItemsLayout();
    }
}

void ReportListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // Rows whose layout is still gathered are laid out before one of them is brought into view.
    settleLayout();
    QTreeWidget::scrollTo(index, hint);
}

void ReportListView::AddColumn(const QString& title) {
    const int n = columnCount();
    setColumnCount(n + 1);
    headerItem()->setText(n, title);
}

void ReportListView::SetColumnWidthTwips(int column, int twips) {
    setColumnWidth(column - 1, TwipsToPixels(twips));
}

QString ReportListView::ColumnTitle(int column) const {
    return headerItem()->text(column - 1);
}

void ReportListView::Clear() {
    clear();
}

int ReportListView::AddRow(const QString& text) {
    return AddRow(text, {}, false);
}

int ReportListView::AddRow(const QString& text, const QStringList& subItems, bool checked,
                           const QDateTime& date) {
    auto* item = new ReportRow();
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setText(0, text);
    if (date.isValid())
        item->setData(0, kDateRole, date);
    int k = 1;
    for (const QString& s : subItems)
        item->setText(k++, s);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    addTopLevelItem(item);
    return topLevelItemCount();
}

QTreeWidgetItem* ReportListView::row(int i) const {
    QTreeWidgetItem* item = (i >= 1 && i <= topLevelItemCount()) ? topLevelItem(i - 1) : nullptr;
    if (!item)
        throw AppError(ErrorNumber::InvalidPropertyValue, QStringLiteral("Invalid property value"));
    return item;
}

QString ReportListView::Text(int r) const {
    return row(r)->text(0);
}
QDateTime ReportListView::Date(int r) const {
    return row(r)->data(0, kDateRole).toDateTime();
}
QString ReportListView::SubItem(int r, int k) const {
    return row(r)->text(k);
}
void ReportListView::SetSubItem(int r, int k, const QString& text) {
    row(r)->setText(k, text);
}
bool ReportListView::Checked(int r) const {
    return row(r)->checkState(0) == Qt::Checked;
}
void ReportListView::SetChecked(int r, bool checked) {
    row(r)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void ReportListView::mouseMoveEvent(QMouseEvent* e) {
    Q_EMIT MouseMove();
    QTreeWidget::mouseMoveEvent(e);
}
