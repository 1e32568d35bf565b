#include <QApplication>

#include "port_config_app.h"
#include <velmar/devices/port_store.h>
#include "resources.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Untitled message boxes show the program's file name, which is Qt's application name.
    QApplication::setWindowIcon(velmar::port::LoadIcon(velmar::port::IDR_MAINFRAME));
    velmar::port::CPortConfigApp app(velmar::port::velmarComStore());
    return app.InitInstance() ? QApplication::exec() : 0;
}
