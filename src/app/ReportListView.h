#pragma once
#include <QDateTime>
#include <QTimer>
#include <QTreeWidget>
#include <QStringList>

// The message list: report view, a check box per row, rows and columns counted from 1.
// Cells keep their whole text; only a shortened, single-line copy is drawn, so rows holding
// bodies of several megabytes scroll and repaint as fast as short ones.
class ReportListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit ReportListView(QWidget* parent = nullptr);

    void AddColumn(const QString& title);
    void SetColumnWidthTwips(int column, int twips); // column from 1
    int ColumnCount() const { return columnCount(); }
    QString ColumnTitle(int column) const; // column from 1

    int Count() const { return topLevelItemCount(); }
    void Clear();
    int AddRow(const QString& text); // returns the new row's position
    // A whole row at once: its text, sub-items 1.. and check mark are set before the row joins the
    // list, so the view hears of it once instead of once per cell. date: the date and time the row's
    // text was written from, kept beside it for the export.
    int AddRow(const QString& text, const QStringList& subItems, bool checked, const QDateTime& date = {});
    QString Text(int row) const;
    QDateTime Date(int row) const;         // invalid when the row was given none
    QString SubItem(int row, int k) const; // sub-item k = column k + 1
    void SetSubItem(int row, int k, const QString& text);
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    static constexpr int kDrawnChars = 400;
    // What is drawn of a cell's text, and what a screen reader reads of it: its head, on one line.
    static QString DrawnText(const QString& cell);
    static constexpr int kAppendLayoutMs = 100; // appended rows show within this time

Q_SIGNALS:
    void MouseMove();

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    QTreeWidgetItem* row(int i) const;
    void settleLayout(); // lays out rows whose layout is still gathered
    QTimer layoutTimer_;
};
