// The application object of the headless runs that draw (makeGuiApplication in Launch.h): the
// only code of the program outside the window that needs Qt Gui.

#include "app/Launch.h"

#include <QGuiApplication>

extern "C" Q_DECL_EXPORT QCoreApplication* zintu_make_gui_application(int* argc, char** argv) {
    return new QGuiApplication(*argc, argv);
}
