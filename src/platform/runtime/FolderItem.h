#pragma once
// File references over std::filesystem, the special folders (from XDG), and the framework's
// streams. Paths are native paths.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

class FolderItem {
public:
    FolderItem() = default;
    explicit FolderItem(std::filesystem::path p) : mPath(std::move(p)) {}

    bool IsSet() const { return !mPath.empty(); }
    const std::filesystem::path& Path() const { return mPath; }
    std::string NativePath() const { return mPath.string(); }
    std::string Name() const { return mPath.filename().string(); }
    bool Exists() const;
    bool Directory() const;
    bool IsReadable() const;
    bool IsWriteable() const;
    int64_t Length() const;          // 0 when missing
    int64_t ModificationUnix() const;
    FolderItem Child(const std::string& name) const { return FolderItem(mPath / name); }
    FolderItem Parent() const { return FolderItem(mPath.parent_path()); }
    int Count() const;               // entries of a folder
    // Creates the folder (and missing parents); true when it exists afterwards.
    bool CreateAsFolder(std::filesystem::perms mode = std::filesystem::perms::owner_all) const;
    bool Delete() const;             // a file or an empty folder
    bool MoveTo(const FolderItem& dest) const;
    bool CopyTo(const FolderItem& dest) const;
    int LastErrorCode() const { return mLastError; }

    bool operator==(const FolderItem& o) const { return mPath == o.mPath; }

private:
    std::filesystem::path mPath;
    mutable int mLastError = 0;
};

// Special folders. Each answers an unset item when it cannot be found.
namespace SpecialFolder {
FolderItem Documents();      // XDG documents folder (~/Documents)
FolderItem Preferences();    // XDG config home (~/.config)
FolderItem ApplicationData();
FolderItem Temporary();
FolderItem ApplicationFolder();   // the folder of the running program
FolderItem Home();
}

// Opens `p` (O_RDONLY or O_RDWR, with any further flags) only when it is a regular file; a
// symbolic link to one counts. What it is is found out before anything opens it, so a pipe
// without a writer, a socket or a device never holds the caller up: each is refused at once
// with errno kNotARegularFile, as is a folder. The descriptor (close-on-exec), or -1 with errno.
// Every reading of a file the user or the settings folder names goes through here.
inline constexpr int kNotARegularFile = EINVAL;
int OpenRegularFile(const std::filesystem::path& p, int flags);

// Whole-file helpers. ReadFile reads a regular file (OpenRegularFile). WriteFileAtomically
// writes a temporary file beside the target and renames it over the target, so the target is
// either the old or the new contents.
std::optional<std::string> ReadFile(const std::filesystem::path& p);
bool WriteFileAtomically(const std::filesystem::path& p, const std::string& bytes,
                         std::string* error = nullptr);
// Whether `name` is the name WriteFileAtomically gives its temporary file beside a target named
// `target`: the target's name, ".tmp-" and six letters or digits. (A write that died before its
// rename leaves such a file behind.)
bool IsAtomicWriteTemporary(std::string_view name, std::string_view target);

// A binary stream on a file, read and/or write.
class BinaryStream {
public:
    static std::unique_ptr<BinaryStream> Open(const FolderItem& f, bool write = false);
    static std::unique_ptr<BinaryStream> Create(const FolderItem& f);   // truncates
    ~BinaryStream();
    std::string Read(size_t count);
    void Write(const std::string& bytes);
    int64_t Length() const;
    int64_t Position() const;
    void SetPosition(int64_t pos);
    bool EOF_() const;
    bool Error() const { return mError; }
    void Close();

private:
    BinaryStream() = default;
    std::FILE* mFile = nullptr;
    bool mError = false;
};

class TextInputStream {
public:
    static std::unique_ptr<TextInputStream> Open(const FolderItem& f);
    std::string ReadLine();   // without its line end; accepts CR, LF and CRLF
    std::string ReadAll();
    bool EOF_() const { return mPos >= mData.size(); }

private:
    std::string mData;
    size_t mPos = 0;
};

class TextOutputStream {
public:
    static std::unique_ptr<TextOutputStream> Create(const FolderItem& f);
    static std::unique_ptr<TextOutputStream> Append(const FolderItem& f);
    ~TextOutputStream();
    void Write(const std::string& text);
    void WriteLine(const std::string& text);   // ends the line with LF
    bool Error() const { return mError; }
    void Close();

private:
    std::FILE* mFile = nullptr;
    bool mError = false;
};

}  // namespace rt
