// Test main: every test program runs inside a Qt application on the offscreen platform, with
// HOME and the XDG folders pointing at a private temporary folder, so no test touches the
// user's files or needs a display.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/runtime/gui/QtAlerts.h"

int main(int argc, char** argv) {
    std::string base = (std::filesystem::temp_directory_path() / "mshome-XXXXXX").string();
    if (mkdtemp(base.data())) {
        std::filesystem::path home(base);
        for (const char* sub : {"config", "data", "cache", "runtime", "Documents", "tmp"})
            std::filesystem::create_directories(home / sub);
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        setenv("HOME", base.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
        // The program keeps fixed file names in the temporary folder (the toolbar's picture
        // file): test programs running side by side must not share one.
        setenv("TMPDIR", (home / "tmp").c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The same event dispatcher as the program itself (Startup::ChooseEventDispatcher).
    setenv("QT_NO_GLIB", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    rt::InstallQtAlerts();
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    if (!base.empty() && base.find("XXXXXX") == std::string::npos)
        std::filesystem::remove_all(base, ec);
    return rc;
}
