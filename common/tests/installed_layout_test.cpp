// Finding the libraries and help files in an installed layout: a program folder with
// the library folder and the data folder where the install puts them, relative to it. The
// places are those of the default layout the tests are built with: PREFIX/bin for the
// programs, PREFIX/lib for the libraries, PREFIX/share/velmar for the data.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <filesystem>
#include <fstream>

#include "installed_layout.h"
#include "library_binding.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using velmar::test::TempFolder;

class InstalledLayoutTest : public testing::Test {
protected:
    TempFolder root;
    QString bin = QString::fromStdString((root.path() / "bin").string());

    void SetUp() override { fs::create_directories(root.path() / "bin"); }

    // Makes `folder` below the root and returns it.
    fs::path makeFolder(const char* folder) const {
        const fs::path path = root.path() / folder;
        fs::create_directories(path);
        return path;
    }
};

TEST_F(InstalledLayoutTest, DriverIsLoadedFromTheLibraryFolderWhereOnlyItsVersionedFileIs) {
    const QStringList folders = velmar::libraryFolders(bin);
    const fs::path libraryFolder = makeFolder("lib");
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0], bin);
    EXPECT_EQ(QDir::cleanPath(folders[1]).toStdString(), libraryFolder.string());
    const std::string versioned = "libvelmarnrd.so." + std::to_string(velmar::libraryFileVersion());
    fs::copy_file(VELMARNRD_LIBRARY, libraryFolder / versioned);

    velmar::LibraryBinding binding(QStringLiteral("velmarnrd"));
    binding.setSearchFolders(folders, velmar::LibraryBinding::SystemPath::NotSearched);
    QStringList failures;
    const auto previous =
        velmar::setLoadFailureHandler([&failures](const QString& message) { failures << message; });
    using Close = int16_t(int32_t);
    Close* close = binding.operation<Close>("velmarNrdPortClose");
    velmar::setLoadFailureHandler(previous);
    ASSERT_NE(close, nullptr) << failures.join("\n").toStdString();
    EXPECT_EQ(fs::path(binding.fileName().toStdString()), libraryFolder / versioned);
    EXPECT_NE(close(12345), 0);  // an unknown handle: a status, from the real driver
}

TEST_F(InstalledLayoutTest, HelpFileIsTakenBesideTheProgramThenFromTheDataFolder) {
    const QString name = QStringLiteral("tavixuser_help.txt");
    const QString beside = bin + "/" + name;
    const fs::path dataFolder = makeFolder("share/velmar");
    const QString installed = QString::fromStdString((dataFolder / name.toStdString()).string());
    const struct {
        const char* name;
        bool besideExists;
        bool installedExists;
        QString expected;
    } cases[] = {
        {"nowhere: beside, so that the message names where it was looked for", false, false, beside},
        {"installed only", false, true, installed},
        {"both: the one beside the program", true, true, beside},
        {"beside only", true, false, beside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(beside);
        QFile::remove(installed);
        if (c.besideExists) std::ofstream(beside.toStdString()) << "beside\n";
        if (c.installedExists) std::ofstream(installed.toStdString()) << "installed\n";
        EXPECT_EQ(velmar::dataFilePath(bin, name), c.expected);
    }
}

}  // namespace
