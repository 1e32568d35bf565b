// The main of every test binary that uses widgets: one QApplication for all tests, on
// the offscreen platform unless another one is chosen.
#include <gtest/gtest.h>

#include <dirent.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int threadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

// Painting hands work to Qt's global thread pool. The application waits for its threads when it
// ends, but they are detached and may still be ending while the process exits, and the leak
// check's stop-the-world at exit can crash on a thread that ends under it. Wait until only this
// thread is left (bounded, in case a library keeps one of its own).
void waitForOtherThreadsToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threadCount() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    waitForOtherThreadsToEnd();
    return result;
}
