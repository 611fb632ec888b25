// An alias record, in a handle, is laid out as (integers big-endian):
//
//   offset  size  contents
//   0       4     "MSAL"
//   4       2     layout version (1)
//   6       2     reserved, 0
//   8       4     the record's whole length
//   12      8     st_dev of the target
//   20      8     st_ino of the target
//   28      4     length N of the target's absolute path
//   32      N     the path, UTF-8
//   32+N    4     length M of the relative way (0 when none)
//   36+N    M     the way from the reference file's folder to the target, "/"-separated
// and in layout version 2, after that:
//   36+N+M  8     the target's birth time, seconds (0: the file system keeps none)
//   44+N+M  4     the birth time's nanoseconds
//
// An inode number is given again to a new file once the old one is gone; the birth time tells
// such a newcomer from the file the alias was made for. Version 1 records (without it) are
// still read.
//
// Records come from stored bytes and are checked field by field before use.
#include "platform/carbon/Aliases.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

struct Block {
    Ptr master = nullptr;   // first, so that a Handle is the address of a Block
    Size size = 0;
    bool locked = false;
};

std::unordered_set<Block*>& Live() {
    static std::unordered_set<Block*> live;
    return live;
}
OSErr gMemError = noErr;

constexpr Size kMaxHandle = Size(1) << 31;

Block* BlockOf(Handle h) {
    auto* b = reinterpret_cast<Block*>(h);
    if (!h || !Live().count(b)) {
        gMemError = nilHandleErr;
        return nullptr;
    }
    gMemError = noErr;
    return b;
}

void PutBE(std::string& out, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xff);
}
uint64_t GetBE(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

struct Birth {
    uint64_t sec = 0;
    uint32_t nsec = 0;
    bool known() const { return sec != 0 || nsec != 0; }
    bool operator==(const Birth& o) const { return sec == o.sec && nsec == o.nsec; }
};

// The item's birth time, when the file system keeps one.
Birth BirthOf(const std::string& path) {
    struct statx sx {};
    Birth b;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        b.sec = uint64_t(sx.stx_btime.tv_sec);
        b.nsec = sx.stx_btime.tv_nsec;
    }
    return b;
}

struct Record {
    uint64_t dev = 0, ino = 0;
    std::string path, relative;
    Birth birth;
};

std::string Serialise(const Record& r) {
    std::string out = "MSAL";
    PutBE(out, 2, 2);
    PutBE(out, 0, 2);
    PutBE(out, 48 + r.path.size() + r.relative.size(), 4);
    PutBE(out, r.dev, 8);
    PutBE(out, r.ino, 8);
    PutBE(out, r.path.size(), 4);
    out += r.path;
    PutBE(out, r.relative.size(), 4);
    out += r.relative;
    PutBE(out, r.birth.sec, 8);
    PutBE(out, r.birth.nsec, 4);
    return out;
}

bool Parse(const unsigned char* p, size_t size, Record& r) {
    if (size < 36 || std::memcmp(p, "MSAL", 4) != 0 || GetBE(p + 8, 4) != size) return false;
    uint64_t version = GetBE(p + 4, 2);
    if (version != 1 && version != 2) return false;
    size_t tail = version == 2 ? 12 : 0;   // the birth time after the relative way
    if (size < 36 + tail) return false;
    r.dev = GetBE(p + 12, 8);
    r.ino = GetBE(p + 20, 8);
    uint64_t n = GetBE(p + 28, 4);
    if (n == 0 || n > size - 36 - tail) return false;
    r.path.assign(reinterpret_cast<const char*>(p + 32), size_t(n));
    uint64_t m = GetBE(p + 32 + n, 4);
    if (m != size - 36 - tail - n) return false;
    r.relative.assign(reinterpret_cast<const char*>(p + 36 + n), size_t(m));
    if (tail) {
        r.birth.sec = GetBE(p + 36 + n + m, 8);
        r.birth.nsec = uint32_t(GetBE(p + 44 + n + m, 4));
    }
    if (r.path[0] != '/' || r.path.find('\0') != std::string::npos || r.relative.find('\0') != std::string::npos ||
        (!r.relative.empty() && r.relative[0] == '/'))
        return false;
    return true;
}

bool Store(AliasHandle h, const Record& r) {
    std::string bytes = Serialise(r);
    SetHandleSize(h, Size(bytes.size()));
    if (MemError() != noErr) return false;
    std::memcpy(*h, bytes.data(), bytes.size());
    return true;
}

std::string FolderOf(const std::string& path, bool isDir) { return isDir ? path : fs::path(path).parent_path().string(); }

// Searches outwards from start for the inode: start's tree first, then each ancestor's, up
// to the volume's root, never leaving the device and never following links.
std::string Search(const std::string& start, uint64_t dev, uint64_t ino, const Birth& birth) {
    size_t budget = carbonfs::kAliasSearchLimit;
    std::set<std::string> done;
    std::string from = start;
    struct stat st;
    while (!from.empty() && (::lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        from = from == "/" ? std::string() : fs::path(from).parent_path().string();
    while (!from.empty() && budget > 0) {
        std::deque<std::string> queue{from};
        while (!queue.empty() && budget > 0) {
            std::string dir = queue.front();
            queue.pop_front();
            if (!done.insert(dir).second) continue;
            DIR* d = opendir(dir.c_str());
            if (!d) continue;
            while (struct dirent* e = readdir(d)) {
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
                if (budget-- == 0) break;
                // The folder entry tells the inode and the kind; only candidates and folders
                // need a look at the item itself.
                bool candidate = uint64_t(e->d_ino) == ino;
                bool folder = e->d_type == DT_DIR || e->d_type == DT_UNKNOWN;
                if (!candidate && !folder) continue;
                std::string p = dir == "/" ? "/" + std::string(e->d_name) : dir + "/" + e->d_name;
                if (::lstat(p.c_str(), &st) != 0 || uint64_t(st.st_dev) != dev) continue;
                // A file born after the alias was made only reuses the inode number.
                if (uint64_t(st.st_ino) == ino && (!birth.known() || BirthOf(p) == birth)) {
                    closedir(d);
                    return p;
                }
                if (S_ISDIR(st.st_mode)) queue.push_back(p);
            }
            closedir(d);
        }
        if (from == "/") break;
        std::string up = fs::path(from).parent_path().string();
        if (::lstat(up.c_str(), &st) != 0 || uint64_t(st.st_dev) != dev) break;
        from = up;
    }
    return {};
}

}  // namespace

extern "C" {

Handle NewHandle(Size byteCount) {
    if (byteCount < 0 || byteCount > kMaxHandle) {
        gMemError = memFullErr;
        return nullptr;
    }
    auto* b = new Block;
    b->master = static_cast<Ptr>(std::calloc(size_t(byteCount) + 1, 1));
    if (!b->master) {
        delete b;
        gMemError = memFullErr;
        return nullptr;
    }
    b->size = byteCount;
    Live().insert(b);
    gMemError = noErr;
    return reinterpret_cast<Handle>(b);
}

void DisposeHandle(Handle h) {
    Block* b = BlockOf(h);
    if (!b) return;
    Live().erase(b);
    std::free(b->master);
    delete b;
}

Size GetHandleSize(Handle h) {
    Block* b = BlockOf(h);
    return b ? b->size : 0;
}

void SetHandleSize(Handle h, Size newSize) {
    Block* b = BlockOf(h);
    if (!b) return;
    if (newSize < 0 || newSize > kMaxHandle) {
        gMemError = memFullErr;
        return;
    }
    Ptr p = static_cast<Ptr>(std::realloc(b->master, size_t(newSize) + 1));
    if (!p) {
        gMemError = memFullErr;
        return;
    }
    if (newSize > b->size) std::memset(p + b->size, 0, size_t(newSize - b->size));
    b->master = p;
    b->size = newSize;
}

void HLock(Handle h) {
    if (Block* b = BlockOf(h)) b->locked = true;
}

void HUnlock(Handle h) {
    if (Block* b = BlockOf(h)) b->locked = false;
}

OSErr MemError(void) { return gMemError; }

OSErr FSNewAlias(const FSRef* fromFile, const FSRef* target, AliasHandle* inAlias) {
    if (!target || !inAlias) return paramErr;
    *inAlias = nullptr;
    std::string path = carbonfs::PathOfRef(*target);
    if (path.empty()) return fnfErr;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return fnfErr;
    Record r;
    r.dev = st.st_dev;
    r.ino = st.st_ino;
    r.path = path;
    r.birth = BirthOf(path);
    if (fromFile) {
        std::string from = carbonfs::PathOfRef(*fromFile);
        struct stat fst;
        if (from.empty() || ::lstat(from.c_str(), &fst) != 0) return fnfErr;
        r.relative = fs::path(path).lexically_relative(FolderOf(from, S_ISDIR(fst.st_mode))).string();
        if (r.relative == ".") r.relative.clear();
    }
    std::string bytes = Serialise(r);
    Handle h = NewHandle(Size(bytes.size()));
    if (!h) return memFullErr;
    std::memcpy(*h, bytes.data(), bytes.size());
    *inAlias = h;
    return noErr;
}

OSErr FSNewAliasMinimal(const FSRef* target, AliasHandle* inAlias) { return FSNewAlias(nullptr, target, inAlias); }

OSErr FSResolveAlias(const FSRef* fromFile, AliasHandle alias, FSRef* target, Boolean* wasChanged) {
    if (!target) return paramErr;
    Size size = GetHandleSize(alias);
    if (MemError() != noErr) return nilHandleErr;
    Record r;
    if (!Parse(reinterpret_cast<const unsigned char*>(*alias), size_t(size), r)) return paramErr;

    struct stat st;
    std::string found;
    bool sameItem = false;
    if (::lstat(r.path.c_str(), &st) == 0) {
        found = r.path;
        sameItem = uint64_t(st.st_dev) == r.dev && uint64_t(st.st_ino) == r.ino;
    }
    if (found.empty() && fromFile && !r.relative.empty()) {
        std::string from = carbonfs::PathOfRef(*fromFile);
        struct stat fst;
        if (!from.empty() && ::lstat(from.c_str(), &fst) == 0) {
            std::string p = (fs::path(FolderOf(from, S_ISDIR(fst.st_mode))) / r.relative).lexically_normal().string();
            if (::lstat(p.c_str(), &st) == 0) found = p;
        }
    }
    if (found.empty()) {
        found = Search(fs::path(r.path).parent_path().string(), r.dev, r.ino, r.birth);
        if (found.empty()) return fnfErr;
    }
    OSErr err = carbonfs::MakeRefForPath(found, *target);
    if (err) return err;
    if (!sameItem) {
        // Brought up to date, so that the next resolution finds it at once.
        std::string canonical = carbonfs::PathOfRef(*target);
        if (::lstat(canonical.c_str(), &st) == 0) {
            r.path = canonical;
            r.dev = st.st_dev;
            r.ino = st.st_ino;
            r.birth = BirthOf(canonical);
            if (fromFile) {
                std::string from = carbonfs::PathOfRef(*fromFile);
                struct stat fst;
                if (!from.empty() && ::lstat(from.c_str(), &fst) == 0) {
                    r.relative = fs::path(canonical).lexically_relative(FolderOf(from, S_ISDIR(fst.st_mode))).string();
                    if (r.relative == ".") r.relative.clear();
                }
            }
            Store(alias, r);
        }
    }
    if (wasChanged) *wasChanged = !sameItem;
    return noErr;
}

}  // extern "C"
