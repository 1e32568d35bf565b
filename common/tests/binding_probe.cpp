// Calls a driver operation with the driver library missing, as a program would: the
// program's own failure handler shows its message (printed here) and ends the program.
#include <QApplication>

#include <cstdio>

#include "driver_api.h"
#include "library_binding.h"
#include "message_box.h"

namespace {
class PrintingPresenter final : public velmar::MessagePresenter {
public:
    void present(QWidget*, const velmar::Message& message) override {
        std::printf("%s\n%s\n", qPrintable(message.title), qPrintable(message.text));
        std::fflush(stdout);
    }
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PrintingPresenter presenter;
    velmar::setMessagePresenter(&presenter);
    velmar::velmarNrdLibrary().setSearchFolders({QStringLiteral("/nonexistent-folder")},
                                               velmar::LibraryBinding::SystemPath::NotSearched);
    velmar::driver::PortClose(0);
    std::printf("still running\n");
    return 0;
}
