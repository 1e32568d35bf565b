#include <QApplication>

#include "port_config_app.h"
#include "port_store.h"
#include "resources.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmarport"));
    QApplication::setWindowIcon(velmar::port::LoadIcon(velmar::port::IDR_MAINFRAME));
    velmar::port::CPortConfigApp app(velmar::port::velmarComStore());
    return app.InitInstance() ? QApplication::exec() : 0;
}
