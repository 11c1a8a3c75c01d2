#pragma once
class QWidget;

// Moves a window to the middle of its screen; its size is not changed.
void CenterForm(QWidget& window);

// Gives the window and its option buttons, check boxes, frames and labels the button-face colour.
void SetFaceColor(QWidget& window);

// Routes message boxes to real QMessageBox dialogs (the program calls this once at start).
void InstallWidgetMessageBoxes();
