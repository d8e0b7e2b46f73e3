#include "document/tempfolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "foundation/paths.h"

namespace files {

namespace {

std::optional<std::string>& chosen() {
    static std::optional<std::string> folder;
    return folder;
}

std::string& problem() {
    static std::string text;
    return text;
}

// The run's own folder: fmtmp itself or a folder inside it, locked (flock
// on the folder) while the run lives. A forked child is a run of its own.
struct Run {
    pid_t pid = 0;
    std::string outer;   // fmtmp (or the folder beside it)
    std::string folder;  // this run's
    int fd = -1;
};

Run& run() {
    static Run r;
    return r;
}

// Records of made files in a run's folder: ".saving-<n>".
constexpr char kRecordPrefix[] = ".saving-";

// A folder we may use: absent, or a real folder of ours (not a link).
bool usable(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return true;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// $TMPDIR when it is a folder we can write in, else /tmp (said at start).
std::string baseFolder() {
    std::string base = brv::TempDirectory();
    std::string shown = base.size() > 1 ? base.substr(0, base.size() - 1) : base;
    struct stat st;
    std::string wrong;
    if (::stat(shown.c_str(), &st) != 0)
        wrong = "does not exist";
    else if (!S_ISDIR(st.st_mode))
        wrong = "is not a folder";
    else if (::access(base.c_str(), W_OK | X_OK) != 0)
        wrong = "cannot be written";
    if (wrong.empty()) return base;
    if (base == "/tmp/") {
        problem() = "The temporary folder /tmp " + wrong + ": undo snapshots and exchange files cannot be kept.";
        return base;
    }
    problem() = "The temporary folder " + shown + " (TMPDIR) " + wrong + ": /tmp is used instead.";
    return "/tmp/";
}

std::string choose() {
    problem().clear();
    std::string base = baseFolder();
    std::string plain = base + "fmtmp";
    if (usable(plain)) return plain;
    std::string own = base + "fmtmp-" + std::to_string(::geteuid());
    if (!usable(own)) {
        // Taken as well: a folder no one else can have named.
        std::string pattern = own + "-XXXXXX";
        if (::mkdtemp(pattern.data())) own = pattern;
    }
    std::fprintf(stderr, "brivanta: %s is not ours, working in %s\n", plain.c_str(), own.c_str());
    return own;
}

void makePrivate(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return;
    struct stat st;
    // An existing folder of ours is made private as well.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(path.c_str(), 0700);
}

// A folder of ours (at name in at), locked for us; -1 when another run
// holds it or it is not a folder of ours.
int lockFolder(int at, const std::string& name) {
    int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // Removed by a clean-up between the open and the lock: not ours.
    struct stat now;
    if (::fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino ||
        now.st_dev != st.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readAll(int at, const char* name, std::string& out) {
    int fd = ::openat(at, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[PATH_MAX + 64];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && out.size() < 2 * sizeof buf;)
        out.append(buf, std::size_t(n));
    ::close(fd);
    return true;
}

// One record: the path, NUL, then the device and inode and NUL once the
// file existed. The file goes only while it is still the one made: a
// regular file of ours with that identity, or, when the run was killed
// before it could note the identity, still empty.
void removeRecordedFile(const std::string& record) {
    std::string::size_type end = record.find('\0');
    if (end == std::string::npos || end == 0 || record[0] != '/') return;
    const std::string path = record.substr(0, end);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    const std::string rest = record.substr(end + 1);
    unsigned long long device = 0, inode = 0;
    bool identified = rest.find('\0') != std::string::npos &&
                      std::sscanf(rest.c_str(), "%llu %llu", &device, &inode) == 2;
    if (identified ? (st.st_dev == dev_t(device) && st.st_ino == ino_t(inode)) : st.st_size == 0)
        ::unlink(path.c_str());
}

// Calls f with the name of each entry of a folder we hold open (a reading
// of its own: the caller's descriptor keeps its place).
template <class F>
void eachEntry(int dirFd, F f) {
    int fd = ::dup(dirFd);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir)) f(e->d_name);
    ::closedir(dir);
}

// The records in a folder we hold: their files that are still the ones made
// go, then the records.
void removeRecorded(int dirFd) {
    eachEntry(dirFd, [dirFd](const char* name) {
        if (std::strncmp(name, kRecordPrefix, sizeof kRecordPrefix - 1) != 0) return;
        std::string record;
        if (readAll(dirFd, name, record)) removeRecordedFile(record);
        ::unlinkat(dirFd, name, 0);
    });
}

// Everything inside a folder we hold; links are removed, never followed.
void removeInside(int dirFd, int depth = 0) {
    eachEntry(dirFd, [dirFd, depth](const char* name) {
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) return;
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 16) return;
            int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) return;
            removeInside(sub, depth + 1);
            ::close(sub);
            ::unlinkat(dirFd, name, AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name, 0);
        }
    });
}

// Deletes the files in a folder of ours; links are removed, never followed.
void emptyFolder(const std::string& path) {
    if (!usable(path)) return;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(dir);
}

// Names of run folders: "<pid>" or "<pid>-XXXXXX".
bool isRunFolder(const char* name) { return name[0] >= '0' && name[0] <= '9'; }

// The run's folder, taken on the first use in this process.
const Run& ownRun() {
    Run& r = run();
    if (!chosen()) chosen() = choose();
    if (r.pid == ::getpid() && r.outer == *chosen()) return r;
    // A forked child closes only its copy: the parent keeps its lock.
    if (r.fd >= 0) ::close(r.fd);
    r = Run{::getpid(), *chosen(), *chosen(), -1};
    if (!usable(r.outer)) return r;
    makePrivate(r.outer);
    if ((r.fd = lockFolder(AT_FDCWD, r.outer)) >= 0) {
        // The run before this one may have been killed during a save.
        removeRecorded(r.fd);
        return r;
    }
    // Another run owns fmtmp: a folder of this run's own inside.
    const std::string mine = r.outer + "/" + std::to_string(r.pid);
    ::mkdir(mine.c_str(), 0700);
    if ((r.fd = lockFolder(AT_FDCWD, mine)) >= 0) {
        // Left by an ended run of the same number.
        removeRecorded(r.fd);
        removeInside(r.fd);
        ::fchmod(r.fd, 0700);
        r.folder = mine;
        return r;
    }
    std::string pattern = mine + "-XXXXXX";
    if (::mkdtemp(pattern.data()) && (r.fd = lockFolder(AT_FDCWD, pattern)) >= 0) {
        r.folder = pattern;
        return r;
    }
    // No folder of its own: works in fmtmp as a single run would.
    return r;
}

}  // namespace

std::string TempFolderPosix() { return ownRun().folder; }

std::string TempFolder() { return TempFolderPosix() + "\\"; }

std::string TempFilePath(const std::string& name) {
    std::string folder = TempFolderPosix();
    makePrivate(folder);
    return folder + "/" + name;
}

std::string TempFolderProblem() {
    ownRun();
    return problem();
}

void RemoveLeftoversOfEndedRuns() {
    // Only a process that keeps temporary files is a run: a tool that
    // saves leaves the folders alone.
    if (!chosen()) return;
    const Run& r = ownRun();
    if (!usable(r.outer)) return;
    int outer = ::open(r.outer.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (outer < 0) return;
    if (r.folder != r.outer) {
        // The owner of fmtmp may have ended: its records are handled, its
        // files stay for the next run that owns fmtmp.
        int fd = lockFolder(AT_FDCWD, r.outer);
        if (fd >= 0) {
            removeRecorded(fd);
            ::close(fd);
        }
    }
    const std::string own = r.folder.substr(r.folder.rfind('/') + 1);
    if (DIR* dir = ::fdopendir(::dup(outer))) {
        ::rewinddir(dir);
        while (dirent* e = ::readdir(dir)) {
            if (!isRunFolder(e->d_name) || (r.folder != r.outer && own == e->d_name)) continue;
            int fd = lockFolder(outer, e->d_name);
            if (fd < 0) continue;
            removeRecorded(fd);
            removeInside(fd);
            ::unlinkat(outer, e->d_name, AT_REMOVEDIR);
            ::close(fd);
        }
        ::closedir(dir);
    }
    ::close(outer);
}

void EmptyTempFolder() {
    const Run& r = ownRun();
    RemoveLeftoversOfEndedRuns();
    // Only the owner of fmtmp empties it: every file there is its own or
    // left by a run that ended.
    if (r.fd >= 0 || r.folder != r.outer) emptyFolder(r.folder);
}

void PrepareTempFolders() {
    std::string folder = TempFolderPosix();
    makePrivate(folder);
    if (!usable(folder)) return;
    makePrivate(folder + "/utmp");
    emptyFolder(folder + "/utmp");
}

void MadeFileRecord::Name(const std::string& path) {
    Forget();
    if (!chosen()) return;
    const Run& r = ownRun();
    if (r.fd < 0 || path.empty()) return;
    std::string absolute = path;
    if (absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return;
        absolute = std::string(cwd) + "/" + absolute;
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = kRecordPrefix + std::to_string(counter++);
        int fd = ::openat(r.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        absolute += '\0';
        bool written = ::write(fd, absolute.data(), absolute.size()) == ssize_t(absolute.size());
        ::close(fd);
        record_ = r.folder + "/" + name;
        if (!written) Forget();
        return;
    }
}

void MadeFileRecord::Made(dev_t device, ino_t inode) {
    if (record_.empty()) return;
    int fd = ::open(record_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::string identity = std::to_string(static_cast<unsigned long long>(device)) + " " +
                           std::to_string(static_cast<unsigned long long>(inode));
    identity += '\0';
    // One write: a kill cannot leave half of it.
    (void)!::write(fd, identity.data(), identity.size());
    ::close(fd);
}

void MadeFileRecord::Forget() {
    if (record_.empty()) return;
    ::unlink(record_.c_str());
    record_.clear();
}

void ResetTempFolder() {
    chosen().reset();
    Run& r = run();
    if (r.fd >= 0) ::close(r.fd);
    r = Run{};
}

}  // namespace files
