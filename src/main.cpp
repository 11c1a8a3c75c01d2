/*
 * Routes message boxes to real widgets, then loads the main window.
 */
#include "WindowHelpers.h"
#include "Form1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    InstallWidgetMessageBoxes();
    Form1 form;
    form.Load();
    return app.exec();
}
