// velmarmonitor [--sniff DEVICE] [--baud N] [--format N] [--no-listen] [CAPTURE]
#include <QApplication>

#include <cstdio>

#include "monitor_options.h"
#include "monitor_window.h"
#include "quit_signals.h"

namespace {

using velmar::monitor::MonitorOptions;
using velmar::monitor::OptionsOutcome;

QStringList commandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication::setApplicationName(QStringLiteral("velmarmonitor"));
    QApplication::setApplicationVersion(QStringLiteral(VELMAR_VERSION));
    MonitorOptions options;
    QString text;
    // --help and --version need no display.
    if (velmar::monitor::parseMonitorOptions(commandLine(argc, argv), options, text) == OptionsOutcome::Exit) {
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication application(argc, argv);  // takes Qt's own options (-platform, ...) out
    QApplication::setDesktopFileName(QStringLiteral("org.velmar.velmarmonitor"));
    switch (velmar::monitor::parseMonitorOptions(QApplication::arguments(), options, text)) {
    case OptionsOutcome::Exit:
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    case OptionsOutcome::Usage:
        std::fputs(text.toLocal8Bit().constData(), stderr);
        return 2;
    case OptionsOutcome::Run: break;
    }

    // SIGINT, SIGTERM and SIGHUP end the program as Quit does: every window closed, the
    // window's socket removed as it goes. A signal that comes before the main event loop runs
    // (while a message box of the start waits) ends the program before the loop.
    velmar::monitor::QuitSignals quitSignals;
    if (!quitSignals.install(text)) std::fprintf(stderr, "velmarmonitor: %s\n", text.toLocal8Bit().constData());
    bool quitting = false;
    QObject::connect(&quitSignals, &velmar::monitor::QuitSignals::received, &application, [&quitting] {
        quitting = true;
        QApplication::closeAllWindows();
        QApplication::quit();
    });

    velmar::monitor::MonitorWindow window;
    window.show();
    if (options.capture) window.openCapture(*options.capture);
    if (options.listen) window.startListening();
    if (options.sniff) window.startSniffing(*options.sniff);
    return quitting ? 0 : QApplication::exec();
}
