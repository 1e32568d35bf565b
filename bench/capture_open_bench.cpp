// Opening a capture in the traffic window, from the call until the window has drawn it:
//   capture_open_bench [--plots] FILE
// prints "opened N frames in S s". With --plots the plots are open and drawn too.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame_table_model.h"
#include "monitor_session.h"
#include "monitor_window.h"
#include "plot_dock.h"

int main(int argc, char** argv) {
    const bool plots = argc == 3 && std::strcmp(argv[1], "--plots") == 0;
    if (argc != 2 && !plots) {
        std::fprintf(stderr, "usage: capture_open_bench [--plots] FILE\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    velmar::monitor::MonitorWindow window;
    window.show();
    if (plots) window.plotDock->show();
    QApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    if (!window.openCapture(QString::fromLocal8Bit(argv[argc - 1]))) return 1;
    if (plots) window.plotDock->redraw();
    QApplication::processEvents();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("opened %llu frames in %.3f s\n", static_cast<unsigned long long>(window.session->counts().received),
                took.count());
    return 0;
}
