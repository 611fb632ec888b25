/*
 * Creates a uniquely named directory under the system temporary directory and deletes it with
 * everything in it when the object is destroyed.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with the object.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "chathost-test-XXXXXX").string();
        // mkdtemp fills in the six X characters inside the string's own buffer, so tmpl holds the
        // real path afterwards; on failure nothing was created.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        mPath = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps remove_all from throwing in a destructor, and a failed
        // removal is ignored.
        std::filesystem::remove_all(mPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return mPath; }

private:
    std::filesystem::path mPath;
};
