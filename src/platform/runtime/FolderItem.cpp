/*
 * Implements file references, the special folders, checked opening of regular files, whole-file
 * reading and atomic writing, and the binary and text streams. FolderItem wraps a path, and its
 * mutating operations record an errno-style code in a mutable field that LastErrorCode reports.
 * Reading goes through OpenRegularFile, which refuses anything that is not a regular file before
 * opening it. OpenRegularStream wraps that descriptor in a FILE for ReadFile and
 * BinaryStream::Open. WriteFileAtomically writes a temporary named so that IsAtomicWriteTemporary
 * can recognise leftovers, then renames it over the target. TextInputStream loads the whole file
 * up front and splits lines from memory.
 */
#include "FolderItem.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rt {

bool FolderItem::Exists() const {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return IsSet() && fs::exists(fs::symlink_status(mPath, ec));
}

bool FolderItem::Directory() const {
    std::error_code ec;
    // Follows links: a link to a folder answers true.
    return IsSet() && fs::is_directory(mPath, ec);
}

// access checks with the real user and group ids of the process.
bool FolderItem::IsReadable() const { return IsSet() && access(mPath.c_str(), R_OK) == 0; }
bool FolderItem::IsWriteable() const { return IsSet() && access(mPath.c_str(), W_OK) == 0; }

int64_t FolderItem::Length() const {
    std::error_code ec;
    // A missing file, a folder or any other error gives 0 rather than failing.
    auto n = fs::file_size(mPath, ec);
    return ec ? 0 : static_cast<int64_t>(n);
}

int64_t FolderItem::ModificationUnix() const {
    struct stat st {};
    if (!IsSet() || ::stat(mPath.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtime);
}

int FolderItem::Count() const {
    std::error_code ec;
    int n = 0;
    // An error while iterating stops the count, so an unreadable folder answers 0 or the entries
    // read so far.
    for (auto it = fs::directory_iterator(mPath, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

bool FolderItem::CreateAsFolder(fs::perms mode) const {
    std::error_code ec;
    if (!IsSet()) return false;
    // create_directories answers false without an error when the folder already exists.
    bool made = fs::create_directories(mPath, ec);
    if (ec) {
        mLastError = ec.value();
        return false;
    }
    // The mode is applied only to a folder made just now, and only to the last component; parents
    // it created keep the default mode.
    if (made) fs::permissions(mPath, mode, ec);
    mLastError = 0;
    // True also when the folder already existed, whatever its mode.
    return fs::is_directory(mPath, ec);
}

bool FolderItem::Delete() const {
    std::error_code ec;
    // remove answers false without an error when nothing was there, so Delete is then false with
    // LastErrorCode 0.
    bool ok = fs::remove(mPath, ec);
    mLastError = ec ? ec.value() : 0;
    return ok && !ec;
}

bool FolderItem::MoveTo(const FolderItem& dest) const {
    std::error_code ec;
    // Moving onto an existing folder puts the item inside it under its own name; any other
    // destination is the new path itself.
    fs::path target = dest.Directory() ? dest.mPath / mPath.filename() : dest.mPath;
    fs::rename(mPath, target, ec);
    mLastError = ec ? ec.value() : 0;
    return !ec;
}

bool FolderItem::CopyTo(const FolderItem& dest) const {
    std::error_code ec;
    fs::path target = dest.Directory() ? dest.mPath / mPath.filename() : dest.mPath;
    // Folders are copied with their contents, and existing files at the target are overwritten.
    fs::copy(mPath, target, fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
    mLastError = ec ? ec.value() : 0;
    return !ec;
}

namespace SpecialFolder {
static FolderItem fromStd(QStandardPaths::StandardLocation loc) {
    QString p = QStandardPaths::writableLocation(loc);
    // An empty location means the platform has none, so the item is left unset.
    if (p.isEmpty()) return {};
    return FolderItem(fs::path(p.toStdString()));
}
FolderItem Documents() { return fromStd(QStandardPaths::DocumentsLocation); }
FolderItem Preferences() { return fromStd(QStandardPaths::GenericConfigLocation); }
FolderItem ApplicationData() { return fromStd(QStandardPaths::GenericDataLocation); }
FolderItem Temporary() { return FolderItem(fs::temp_directory_path()); }
FolderItem Home() { return fromStd(QStandardPaths::HomeLocation); }
FolderItem ApplicationFolder() {
    if (QCoreApplication::instance())
        return FolderItem(fs::path(QCoreApplication::applicationDirPath().toStdString()));
    std::error_code ec;
    // Without a Qt application, the folder of the executable is found through the /proc link to
    // it.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? FolderItem() : FolderItem(exe.parent_path());
}
}  // namespace SpecialFolder

int OpenRegularFile(const fs::path& p, int flags) {
    // A path descriptor names the file without opening it: no wait for a pipe's writer, no
    // device opened, no lease broken. Its file is then opened afresh through /proc, which
    // reaches that same file whatever has become of the name meanwhile.
    const int probe = ::open(p.c_str(), O_PATH | O_CLOEXEC);
    // errno is left as set by open, for example ENOENT for a missing path.
    if (probe < 0) return -1;
    struct stat st {};
    // code holds an errno value: fstat's own on failure, kNotARegularFile for a folder, pipe,
    // socket or device.
    int code = ::fstat(probe, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : kNotARegularFile);
    int fd = -1;
    if (code == 0) {
        char self[48];
        // The buffer has room for the prefix and any int.
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", probe);
        fd = ::open(self, flags | O_CLOEXEC);
        code = fd < 0 ? errno : 0;
    }
    ::close(probe);
    // Set after close, which may itself change errno, so the caller sees the open's outcome.
    errno = code;
    return fd;
}

namespace {
std::FILE* OpenRegularStream(const fs::path& p, int flags, const char* mode) {
    const int fd = OpenRegularFile(p, flags);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) {
        // Saved because close may overwrite the error that fdopen left.
        const int code = errno;
        ::close(fd);
        errno = code;
    }
    return f;
}
}  // namespace

std::optional<std::string> ReadFile(const fs::path& p) {
    std::FILE* f = OpenRegularStream(p, O_RDONLY, "rb");
    if (!f) return std::nullopt;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    bool err = std::ferror(f);
    std::fclose(f);
    if (err) return std::nullopt;
    return data;
}

namespace {
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kTemporaryUnique = 6;   // mkstemp's "XXXXXX"
}  // namespace

bool IsAtomicWriteTemporary(std::string_view name, std::string_view target) {
    // Example: for target "a.cfg" (5 bytes) only names of 5 + 5 + 6 = 16 bytes qualify, such as
    // "a.cfg.tmp-Q3x9Lz".
    if (name.size() != target.size() + kTemporaryMark.size() + kTemporaryUnique) return false;
    if (name.substr(0, target.size()) != target || name.substr(target.size(), kTemporaryMark.size()) != kTemporaryMark)
        return false;
    // ASCII only, whatever the locale says about other bytes.
    for (char c : name.substr(target.size() + kTemporaryMark.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

bool WriteFileAtomically(const fs::path& p, const std::string& bytes, std::string* error) {
    fs::path tmp = p;
    // The six X's are the template that mkstemp replaces in place, giving a new file created with
    // owner-only access.
    tmp += std::string(kTemporaryMark) + std::string(kTemporaryUnique, 'X');
    std::string tmpl = tmp.string();
    int fd = mkstemp(tmpl.data());
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    if (fd < 0) return fail("Cannot create " + tmpl);
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w < 0) {
            // An interrupted write is retried; a short write continues from off.
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(tmpl.c_str());
            // Restored after close and unlink so the message reports write's error.
            errno = e;
            return fail("Cannot write " + tmpl);
        }
        off += static_cast<size_t>(w);
    }
    // Keep the old file's permissions; a new file gets the usual 0644 less the umask.
    struct stat st {};
    // The mode is set on the temporary before the rename so the target never appears with the
    // wrong permissions.
    if (::stat(p.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    else {
        // umask can only be read by setting it, so it is set to 0 and put back at once.
        mode_t um = umask(0);
        umask(um);
        ::fchmod(fd, 0666 & ~um);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name with
    // empty contents.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmpl.c_str());
        return fail("Cannot write " + tmpl);
    }
    // The temporary sits in the same folder, so rename replaces the target in one step.
    if (::rename(tmpl.c_str(), p.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        errno = e;
        return fail("Cannot replace " + p.string());
    }
    return true;
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<BinaryStream> BinaryStream::Open(const FolderItem& f, bool write) {
    // Open never creates or truncates: write mode is r+b on an existing regular file.
    std::FILE* fp = OpenRegularStream(f.Path(), write ? O_RDWR : O_RDONLY, write ? "r+b" : "rb");
    if (!fp) return nullptr;
    std::unique_ptr<BinaryStream> s(new BinaryStream);
    s->mFile = fp;
    return s;
}

std::unique_ptr<BinaryStream> BinaryStream::Create(const FolderItem& f) {
    // Create goes straight through fopen, so it makes the file when missing and truncates it when
    // present.
    std::FILE* fp = std::fopen(f.Path().c_str(), "w+b");
    if (!fp) return nullptr;
    std::unique_ptr<BinaryStream> s(new BinaryStream);
    s->mFile = fp;
    return s;
}

BinaryStream::~BinaryStream() { Close(); }

std::string BinaryStream::Read(size_t count) {
    if (!mFile) return {};
    std::string out(count, '\0');
    size_t n = std::fread(out.data(), 1, count, mFile);
    // A short read at end of file is not an error; only ferror marks one.
    if (n < count && std::ferror(mFile)) mError = true;
    // The result is trimmed to what was read, so its size tells the caller how much came.
    out.resize(n);
    return out;
}

void BinaryStream::Write(const std::string& bytes) {
    if (!mFile) {
        mError = true;
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), mFile) != bytes.size()) mError = true;
}

int64_t BinaryStream::Length() const {
    if (!mFile) return 0;
    // Flushes first so bytes still in the FILE's buffer count in the size.
    std::fflush(mFile);
    struct stat st {};
    if (fstat(fileno(mFile), &st) != 0) return 0;
    return st.st_size;
}

int64_t BinaryStream::Position() const { return mFile ? std::ftell(mFile) : 0; }
void BinaryStream::SetPosition(int64_t pos) {
    if (mFile) std::fseek(mFile, static_cast<long>(pos), SEEK_SET);
}
// A closed stream counts as at its end.
bool BinaryStream::EOF_() const { return !mFile || Position() >= Length(); }

void BinaryStream::Close() {
    if (mFile) {
        // The pointer is cleared even when fclose fails, so a second Close or the destructor does
        // nothing.
        if (std::fclose(mFile) != 0) mError = true;
        mFile = nullptr;
    }
}

std::unique_ptr<TextInputStream> TextInputStream::Open(const FolderItem& f) {
    // The whole file is loaded at once; the stream then only moves an index through it.
    auto data = ReadFile(f.Path());
    if (!data) return nullptr;
    auto s = std::make_unique<TextInputStream>();
    s->mData = std::move(*data);
    return s;
}

std::string TextInputStream::ReadLine() {
    size_t start = mPos;
    while (mPos < mData.size() && mData[mPos] != '\r' && mData[mPos] != '\n') ++mPos;
    std::string line = mData.substr(start, mPos - start);
    if (mPos < mData.size()) {
        // Example: in "a\r\nb" the first line is "a", and the CR and LF together are skipped, so
        // the next call answers "b".
        if (mData[mPos] == '\r' && mPos + 1 < mData.size() && mData[mPos + 1] == '\n') ++mPos;
        ++mPos;
    }
    return line;
}

std::string TextInputStream::ReadAll() {
    // Takes everything from the current position and leaves the stream at its end.
    std::string rest = mData.substr(mPos);
    mPos = mData.size();
    return rest;
}

std::unique_ptr<TextOutputStream> TextOutputStream::Create(const FolderItem& f) {
    // wb truncates an existing file or creates a new one.
    std::FILE* fp = std::fopen(f.Path().c_str(), "wb");
    if (!fp) return nullptr;
    auto s = std::make_unique<TextOutputStream>();
    s->mFile = fp;
    return s;
}

std::unique_ptr<TextOutputStream> TextOutputStream::Append(const FolderItem& f) {
    // ab creates the file when missing and puts every write at its end.
    std::FILE* fp = std::fopen(f.Path().c_str(), "ab");
    if (!fp) return nullptr;
    auto s = std::make_unique<TextOutputStream>();
    s->mFile = fp;
    return s;
}

TextOutputStream::~TextOutputStream() { Close(); }

void TextOutputStream::Write(const std::string& text) {
    // The error flag stays set once raised, including for writes after Close.
    if (!mFile || std::fwrite(text.data(), 1, text.size(), mFile) != text.size()) mError = true;
}

void TextOutputStream::WriteLine(const std::string& text) { Write(text + "\n"); }

void TextOutputStream::Close() {
    if (mFile) {
        if (std::fclose(mFile) != 0) mError = true;
        mFile = nullptr;
    }
}

}  // namespace rt
