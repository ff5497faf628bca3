#include "ckestravoapp.h"
#include "resourcesinit.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestravo"));
    // The main window's own run decides when the program ends, also while it sits
    // hidden in the notification area.
    QApplication::setQuitOnLastWindowClosed(false);
    KestravoInitResources();
    CKestravoApp app;
    return app.InitInstance();
}
