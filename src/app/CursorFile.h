#pragma once
#include <QCursor>
#include <QString>

// Loads a Windows cursor file (.cur) with its hot spot; throws AppError when it is no picture.
QCursor LoadCursorFile(const QString& path);
