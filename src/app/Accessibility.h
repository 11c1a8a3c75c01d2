#pragma once

#include <QList>

class Form1;
class QAbstractItemView;
class QModelIndex;

// What a screen reader learns of the windows beyond Qt's own widgets: the main window as a window and
// the progress bar that draws itself. Called before the main window builds its controls, so that no
// control is ever described without them.
void InstallAccessibleInterfaces();

// Names the main window's controls as a sighted user reads them: the login boxes after their labels,
// the message list.
void NameForScreenReaders(Form1& form);

// Tells a screen reader of each row of the view whose check mark may have changed (a model's
// dataChanged), however it changed: a click, Space, or a command on the whole list.
void AnnounceCheckChanges(QAbstractItemView& view, const QModelIndex& first, const QModelIndex& last,
                          const QList<int>& roles);
