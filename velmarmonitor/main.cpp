// velmarmonitor [--sniff DEVICE] [--baud N] [--format N] [--no-listen] [--record FILE] [--plots] [CAPTURE]
#include <QApplication>

#include <cstdio>

#include "monitor_options.h"
#include "monitor_window.h"
#include "plot_dock.h"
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
        // Nobody is there to answer a question: frames never saved go with the program.
        velmar::monitor::MonitorWindow::endWithoutQuestions();
        QApplication::closeAllWindows();
        QApplication::quit();
    });

    velmar::monitor::MonitorWindow window;
    window.show();
    if (options.plots) window.plotDock->show();
    // A capture shows alone in its window; a sniff or a recording gets a live window of its own.
    velmar::monitor::MonitorWindow* live = &window;
    if (options.capture && window.openCapture(*options.capture)) {
        live = nullptr;
        if (options.sniff || options.record) {
            live = new velmar::monitor::MonitorWindow;
            live->setAttribute(Qt::WA_DeleteOnClose);
            live->show();
        }
    }
    if (live != nullptr) {
        if (options.listen) live->startListening();
        if (options.sniff) live->startSniffing(*options.sniff);
        if (options.record) live->startRecording(*options.record);
        if (options.plots && live != &window) live->plotDock->show();
    }
    if (quitting) {
        // Ended before the event loop ran: a second window would wait for it to be deleted.
        if (live != nullptr && live != &window) delete live;
        return 0;
    }
    return QApplication::exec();
}
