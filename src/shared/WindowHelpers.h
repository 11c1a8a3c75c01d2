#pragma once
class QColor;
class QWidget;

// Moves a window to the middle of its screen; its size is not changed.
void CenterForm(QWidget& window);

// Gives the window and its option buttons, check boxes, frames and labels the button-face colour.
void SetFaceColor(QWidget& window);

// Routes message boxes to real QMessageBox dialogs (the program calls this once at start).
void InstallWidgetMessageBoxes();

// How far two colours stand apart to the eye, from 1 (the same) to 21 (black on white), as the
// usual accessibility guidelines measure it: a focus ring needs 3, body text 4.5.
double ContrastRatio(const QColor& a, const QColor& b);
