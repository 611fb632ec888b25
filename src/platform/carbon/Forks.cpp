// The resource fork of "name" is kept in the companion file "._name" in the same folder:
//
//   offset  size  contents
//   0       4     "MSRF"
//   4       4     layout version, big-endian (1)
//   8       8     the fork's logical length in bytes, big-endian
//   16      n     the fork's bytes
//
// A companion file that does not begin this way belongs to someone else and is never
// written over: opening such a fork fails with ioErr.
#include "platform/carbon/Forks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

namespace {

// Bytes before the fork's data in the companion file; every data position of a resource fork is
// shifted by this.
constexpr off_t kHeader = 16;
// Compared as UTF-16 code units; its length leaves out the terminating zero.
const char16_t kResourceForkName[] = u"RESOURCE_FORK";

// State of one open fork, stored in Forks() under its reference number; fd is -1 for a resource
// fork opened read-only that has no companion file yet.
struct OpenFork {
    int fd = -1;
    bool resource = false;
    bool canRead = false, canWrite = false;
    // Position within the fork's data, not counting the header.
    int64_t mark = 0;
    bool rewriting = false;   // opened to write only, every write so far at the mark from 0
    // Set by any successful write; together with rewriting it decides whether closing cuts the
    // fork.
    bool wrote = false;
};

// Table of open forks; a number becomes free again when its fork is closed.
std::map<FSIORefNum, OpenFork>& Forks() {
    static std::map<FSIORefNum, OpenFork> forks;
    return forks;
}

// Any errno not listed becomes ioErr.
OSErr FromErrno(int e) {
    switch (e) {
    case ENOENT: return fnfErr;
    case EACCES: case EPERM: return permErr;
    case EROFS: return wPrErr;
    case ENOSPC: return dirFulErr;
    case EMFILE: case ENFILE: return tmfoErr;
    default: return ioErr;
    }
}

// Stores v in n bytes, most significant first: e.g. v 1 with n 4 gives 00 00 00 01.
void PutBE(unsigned char* p, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v & 0xff);
        v >>= 8;
    }
}
uint64_t GetBE(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Reads until n bytes or end of file; true at end of file with got short, false only on an error
// other than EINTR.
bool FullPread(int fd, void* buf, size_t n, off_t at, size_t& got) {
    got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, static_cast<char*>(buf) + got, n - got, at + off_t(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    return true;
}

// Retries short writes and EINTR until all n bytes are stored.
bool FullPwrite(int fd, const void* buf, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done, at + off_t(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

// The logical length of a resource fork file; -1 when the file is not laid out as ours.
int64_t ResourceLength(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    // An empty companion counts as ours with length 0; a writable open then gives it a header.
    if (st.st_size == 0) return 0;   // made just now
    unsigned char h[kHeader];
    size_t got;
    if (!FullPread(fd, h, sizeof h, 0, got) || got != sizeof h || std::memcmp(h, "MSRF", 4) != 0 ||
        GetBE(h + 4, 4) != 1)
        return -1;
    uint64_t len = GetBE(h + 8, 8);
    // The header's length can exceed what is stored: e.g. a header saying 100 over a 56-byte file
    // gives 40.
    uint64_t stored = uint64_t(st.st_size) - kHeader;
    return int64_t(len < stored ? len : stored);   // a cut-short file holds what it holds
}

// Rewrites the whole header, so magic and version are set along with the length.
bool WriteResourceLength(int fd, int64_t length) {
    unsigned char h[kHeader];
    std::memcpy(h, "MSRF", 4);
    PutBE(h + 4, 1, 4);
    PutBE(h + 8, uint64_t(length), 8);
    return FullPwrite(fd, h, sizeof h, 0);
}

// Resource forks report the header's length, data forks the file size; -1 on failure or a foreign
// companion.
int64_t LogicalSize(const OpenFork& f) {
    if (f.resource) return ResourceLength(f.fd);
    struct stat st;
    return ::fstat(f.fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

bool IsResourceName(UniCharCount n, const UniChar* name) {
    // Dividing the byte size by 2 counts UTF-16 units; minus one drops the terminator, giving 13.
    size_t len = sizeof kResourceForkName / 2 - 1;
    return name && n == len && std::memcmp(name, kResourceForkName, len * 2) == 0;
}

// Which fork a block names: 0 data, 1 resource, -1 neither.
int ForkKind(const FSForkIOParam* pb) {
    // Length 0 names the data fork whatever forkName points to.
    if (pb->forkNameLength == 0) return 0;
    return IsResourceName(pb->forkNameLength, pb->forkName) ? 1 : -1;
}

OpenFork* Find(FSIORefNum n) {
    auto it = Forks().find(n);
    return it == Forks().end() ? nullptr : &it->second;
}

// The position a read or write starts at, or -1 for a bad mode or offset.
int64_t StartOf(const OpenFork& f, UInt16 mode, int64_t offset) {
    int64_t base;
    // Only the low two bits pick the mode; fsAtMark ignores the offset, and fsFromMark adds it to
    // the mark: e.g. mark 10 with offset -4 gives 6, with offset -20 gives -1 (posErr).
    switch (mode & 3) {
    case fsAtMark: return f.mark;
    case fsFromStart: base = 0; break;
    // LogicalSize may give -1, which the base check below turns into -1.
    case fsFromLEOF: base = LogicalSize(f); break;
    default: base = f.mark; break;
    }
    if (base < 0) return -1;
    int64_t at = base + offset;
    return at < 0 ? -1 : at;
}

}  // namespace

extern "C" {

OSErr FSGetResourceForkName(HFSUniStr255* forkName) {
    if (!forkName) return paramErr;
    // Copies 13 UTF-16 units with no terminator.
    size_t len = sizeof kResourceForkName / 2 - 1;
    forkName->length = UInt16(len);
    std::memcpy(forkName->unicode, kResourceForkName, len * 2);
    return noErr;
}

OSErr PBOpenForkSync(FSForkIOParam* pb) {
    if (!pb) return paramErr;
    // Every outcome after the null check is stored in ioResult as well as returned.
    auto done = [&](OSErr e) {
        pb->ioResult = e;
        return e;
    };
    int kind = ForkKind(pb);
    if (kind < 0) return done(errFSBadForkName);
    std::string path = pb->ref ? carbonfs::PathOfRef(*pb->ref) : std::string();
    // A ref that resolves to no path gives fnfErr; no ref at all gives paramErr.
    if (path.empty()) return done(pb->ref ? fnfErr : paramErr);
    struct stat st;
    // lstat, so a link at the path is not a regular file and gives notAFileErr.
    if (::lstat(path.c_str(), &st) != 0) return done(fnfErr);
    if (!S_ISREG(st.st_mode)) return done(notAFileErr);
    int perm = pb->permissions & 3;
    // fsCurPerm is treated as read-only.
    if (perm == fsCurPerm) perm = fsRdPerm;
    OpenFork f;
    f.resource = kind == 1;
    f.canRead = perm & fsRdPerm;
    f.canWrite = perm & fsWrPerm;
    // Only write-only opens start out rewriting; a read or a write away from the mark ends it.
    f.rewriting = perm == fsWrPerm;
    int flags = O_CLOEXEC | O_NOFOLLOW | (f.canWrite ? O_RDWR : O_RDONLY);
    std::string file = f.resource ? carbonfs::ResourceSidecarPath(path) : path;
    // Only a writable resource open creates the companion; the data file must already exist.
    if (f.resource && f.canWrite) flags |= O_CREAT;
    f.fd = ::open(file.c_str(), flags, 0666);
    if (f.fd < 0) {
        // A read-only resource open without a companion succeeds with fd -1, and reads then give 0
        // bytes.
        if (f.resource && errno == ENOENT && !f.canWrite) {
            f.fd = -1;   // no resource fork yet: it reads as empty
        } else {
            return done(FromErrno(errno));
        }
    }
    if (f.resource && f.fd >= 0) {
        struct stat fst;
        // A companion that is not a regular file or not laid out as ours is closed unchanged with
        // ioErr.
        if (::fstat(f.fd, &fst) != 0 || !S_ISREG(fst.st_mode) || ResourceLength(f.fd) < 0) {
            ::close(f.fd);
            return done(ioErr);
        }
        // A newly created companion gets its header now, so later length checks see a valid
        // layout.
        if (fst.st_size == 0 && f.canWrite && !WriteResourceLength(f.fd, 0)) {
            ::close(f.fd);
            return done(ioErr);
        }
    }
    // Takes the lowest free number from 1; with all numbers up to 0x7fff in use it fails with
    // tmfoErr.
    FSIORefNum n = 1;
    while (Forks().count(n)) {
        if (n == 0x7fff) {
            if (f.fd >= 0) ::close(f.fd);
            return done(tmfoErr);
        }
        ++n;
    }
    Forks()[n] = f;
    pb->forkRefNum = n;
    return done(noErr);
}

OSErr PBDeleteForkSync(FSForkIOParam* pb) {
    if (!pb) return paramErr;
    auto done = [&](OSErr e) {
        pb->ioResult = e;
        return e;
    };
    int kind = ForkKind(pb);
    if (kind < 0) return done(errFSBadForkName);
    std::string path = pb->ref ? carbonfs::PathOfRef(*pb->ref) : std::string();
    if (path.empty()) return done(pb->ref ? fnfErr : paramErr);
    if (kind == 0) {
        // The data fork cannot go while the file stays: it becomes empty.
        if (::truncate(path.c_str(), 0) != 0) return done(FromErrno(errno));
        return done(noErr);
    }
    std::string side = carbonfs::ResourceSidecarPath(path);
    // Opened only to check the layout; a foreign companion is left in place with ioErr.
    int fd = ::open(side.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return done(errno == ENOENT ? OSErr(errFSForkNotFound) : FromErrno(errno));
    bool ours = ResourceLength(fd) >= 0;
    ::close(fd);
    if (!ours) return done(ioErr);
    if (::unlink(side.c_str()) != 0) return done(FromErrno(errno));
    return done(noErr);
}

OSErr PBGetForkSizeSync(FSForkIOParam* pb) {
    if (!pb) return paramErr;
    OpenFork* f = Find(pb->forkRefNum);
    if (!f) return pb->ioResult = rfNumErr;
    // A resource fork without a companion has size 0.
    int64_t size = f->fd < 0 ? 0 : LogicalSize(*f);
    if (size < 0) return pb->ioResult = ioErr;
    pb->positionOffset = size;
    return pb->ioResult = noErr;
}

OSErr PBReadForkSync(FSForkIOParam* pb) {
    if (!pb) return paramErr;
    pb->actualCount = 0;
    OpenFork* f = Find(pb->forkRefNum);
    if (!f) return pb->ioResult = rfNumErr;
    if (!f->canRead) return pb->ioResult = fnOpnErr;
    // A null buffer is allowed only for a zero-byte request.
    if (!pb->buffer && pb->requestCount) return pb->ioResult = paramErr;
    // Any read ends rewriting, so closing will not cut the fork.
    f->rewriting = false;
    int64_t at = StartOf(*f, pb->positionMode, pb->positionOffset);
    if (at < 0) return pb->ioResult = posErr;
    int64_t size = f->fd < 0 ? 0 : LogicalSize(*f);
    if (size < 0) return pb->ioResult = ioErr;
    uint64_t want = pb->requestCount;
    // At or past the end nothing is read: e.g. size 100, position 90, request 20 reads 10, leaves
    // the mark at 100 and returns eofErr.
    uint64_t avail = at < size ? uint64_t(size - at) : 0;
    uint64_t n = want < avail ? want : avail;
    size_t got = 0;
    // Resource reads skip the header.
    if (n > 0 && !FullPread(f->fd, pb->buffer, size_t(n), off_t(at) + (f->resource ? kHeader : 0), got))
        return pb->ioResult = ioErr;
    pb->actualCount = got;
    f->mark = at + int64_t(got);
    return pb->ioResult = got < want ? OSErr(eofErr) : OSErr(noErr);
}

OSErr PBWriteForkSync(FSForkIOParam* pb) {
    if (!pb) return paramErr;
    pb->actualCount = 0;
    OpenFork* f = Find(pb->forkRefNum);
    if (!f) return pb->ioResult = rfNumErr;
    if (!f->canWrite || f->fd < 0) return pb->ioResult = wrPermErr;
    if (!pb->buffer && pb->requestCount) return pb->ioResult = paramErr;
    int64_t at = StartOf(*f, pb->positionMode, pb->positionOffset);
    if (at < 0) return pb->ioResult = posErr;
    // A write away from the mark means the fork is not written straight through, so closing leaves
    // its length alone.
    if (at != f->mark) f->rewriting = false;
    off_t fileAt = off_t(at) + (f->resource ? kHeader : 0);
    if (pb->requestCount && !FullPwrite(f->fd, pb->buffer, pb->requestCount, fileAt))
        return pb->ioResult = FromErrno(errno);
    f->mark = at + int64_t(pb->requestCount);
    f->wrote = true;
    if (f->resource) {
        int64_t len = ResourceLength(f->fd);
        // The header length only grows here; it shrinks only when a rewritten fork is closed.
        if (len < f->mark && !WriteResourceLength(f->fd, f->mark)) return pb->ioResult = ioErr;
    }
    pb->actualCount = pb->requestCount;
    return pb->ioResult = noErr;
}

OSErr FSCloseFork(FSIORefNum forkRefNum) {
    auto it = Forks().find(forkRefNum);
    if (it == Forks().end()) return rfNumErr;
    // Copied and erased first, so the number is free even when closing fails.
    OpenFork f = it->second;
    Forks().erase(it);
    OSErr err = noErr;
    if (f.fd >= 0) {
        // E.g. an old 500-byte data fork rewritten with 200 bytes is cut to 200; a resource
        // companion is cut to 216 with length 200 in its header.
        if (f.rewriting && f.wrote) {
            // Rewritten from the start: nothing of the old contents may remain past the new end.
            bool ok = f.resource ? WriteResourceLength(f.fd, f.mark) && ::ftruncate(f.fd, kHeader + f.mark) == 0
                                 : ::ftruncate(f.fd, f.mark) == 0;
            if (!ok) err = ioErr;
        }
        // The descriptor is closed even after a failed cut; an earlier error is kept.
        if (::close(f.fd) != 0 && !err) err = ioErr;
    }
    return err;
}

}  // extern "C"
