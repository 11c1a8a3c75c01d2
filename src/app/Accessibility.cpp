#include "Accessibility.h"

#include "Form1.h"

#include <QAbstractItemView>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace {
// Our progress bar, read as one: its caption is its name, its bar a value from 0 to its maximum.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressBarAccessible(SuiteProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return bar()->Text();
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override { return bar()->Value(); }
    void setCurrentValue(const QVariant&) override {} // the reading sets it, never the user
    QVariant maximumValue() const override { return bar()->Max(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    SuiteProgressBar* bar() const { return static_cast<SuiteProgressBar*>(object()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("SuiteProgressBar"))
        return new ProgressBarAccessible(static_cast<SuiteProgressBar*>(object));
    // A plain widget would be announced as a filler; the main window is a window to the reader.
    if (className == QLatin1String("Form1"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}
} // namespace

void InstallAccessibleInterfaces() {
    QAccessible::installFactory(Factory); // installed once however often it is called
}

void NameForScreenReaders(Form1& form) {
    // A buddy only names the box: the captions hold no "&", so nothing drawn changes.
    form.lblLabels[0]->setBuddy(form.Text1);
    form.lblLabels[1]->setBuddy(form.Text2);

    form.ListView1->setAccessibleName(QStringLiteral("Messages"));
    form.ListView1->setAccessibleDescription(
        QStringLiteral("One row per message read. Space ticks or clears the current row; Send To Excel "
                       "exports the ticked rows."));
}

void AnnounceCheckChanges(QAbstractItemView& view, const QModelIndex& first, const QModelIndex& last,
                          const QList<int>& roles) {
    // Check marks sit in the first column.
    if (!QAccessible::isActive() || first.column() != 0 ||
        (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole)))
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    if (!table)
        return;
    QAccessible::State checked;
    checked.checked = true;
    for (int row = first.row(); row <= last.row(); ++row) {
        if (QAccessibleInterface* cell = table->cellAt(row, 0)) {
            QAccessibleStateChangeEvent event(cell, checked);
            QAccessible::updateAccessibility(&event);
        }
    }
}
