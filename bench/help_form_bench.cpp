// Opening the help viewer on a 50 MB text file, against a bare QPlainTextEdit showing the
// same file (read whole, set, shown) in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

#include <cstdlib>
#include <fstream>

#include "help_form.h"
#include "temp_folder.h"

namespace {

// The file is written once, on the first call, and both benchmarks share it. Each line is 71 'h'
// plus 24 more bytes, 95 in all, written until 50 << 20 (52,428,800) bytes are reached: 551,883
// lines, or 52,428,885 bytes.
const std::string& helpFile() {
    static velmar::test::TempFolder folder;
    static const std::string path = [] {
        const std::string file = folder.file("help.txt");
        std::ofstream out(file, std::ios::binary);
        const std::string line = std::string(71, 'h') + " help text of a utility\n";
        for (std::size_t written = 0; written < (50u << 20); written += line.size()) out << line;
        return file;
    }();
    return path;
}

// A fresh form is built in each iteration, so the time covers loading and drawing the whole file.
// processEvents lets the offscreen window paint before HelpLoaded is checked.
void BM_HelpForm(benchmark::State& state) {
    velmar::LinkState link(velmar::kTavixCommand);
    link.HelpPath = QString::fromStdString(helpFile());
    for (auto _ : state) {
        velmar::HelpForm form(link, QStringLiteral("Tavixuser Help"));
        form.Form_Load();
        form.show();
        QApplication::processEvents();
        if (!form.HelpLoaded) state.SkipWithError("not loaded");
    }
}

// The same work done by hand: the whole file is read, decoded as UTF-8, set as the text and shown,
// once per iteration.
void BM_BarePlainTextEdit(benchmark::State& state) {
    const QString path = QString::fromStdString(helpFile());
    for (auto _ : state) {
        QPlainTextEdit box;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("open");
        box.setPlainText(QString::fromUtf8(file.readAll()));
        box.show();
        QApplication::processEvents();
    }
}

// Only three iterations each, since every iteration reads and draws 50 MB. Real time is used
// because the drawing happens inside event processing.
BENCHMARK(BM_HelpForm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BarePlainTextEdit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set only when none is set already, and it must be in place before
    // QApplication is created, which in turn must exist before any benchmark builds a widget.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
