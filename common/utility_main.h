// The start of a command utility: the application, its one link state, its main window.
#pragma once

#include <QApplication>

#include "link_state.h"

namespace velmar {

template <typename MainWindow>
int runCommandUtility(int argc, char** argv, const char* programName, const CommandShape& shape) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(programName));
    LinkState link(shape);
    MainWindow window(link);
    window.show();
    return QApplication::exec();
}

}  // namespace velmar
