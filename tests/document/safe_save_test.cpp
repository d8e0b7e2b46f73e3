// Safe saving: the old file survives every failed save and no temporary
// file is ever left behind, checked as the faults happen: an unprivileged
// user, write-protected files, read-only folders, symbolic links, a full
// disk, and saves killed or ended by a signal part-way.

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "document/head_files.h"
#include "document/obj_export.h"
#include "document/tempfolders.h"
#include "document/project_file.h"
#include "document/safe_save.h"
#include "tests/document/files_fixture.h"
#include "tests/support/watched_disk.h"
#include "tests/support/file_bytes.h"

namespace {

using filestest::FilesTest;

// The saves go to a watched disk, back to the plain behaviour between cases.
testsupport::WatchedDisk& watchedDisk() {
    // A function-local static gives one WatchedDisk per process, made on first use; a forked child
    // works on its own copy, so the hooks and flags a child sets never reach the test runner.
    static testsupport::WatchedDisk watched;
    return watched;
}
// Puts the disk back to unnamed temporaries with no per-piece hook. Both fixtures call it in
// TearDown, and AsNobodyTest also in SetUp, so a case's hook cannot carry over into the next case.
void resetDisk() {
    watchedDisk().onPiece = nullptr;
    watchedDisk().unnamed = true;
}

// Returns the names in dir, leaving out "." and "..". The names are sorted so that comparing them
// with an expected vector does not depend on readdir order. A folder that cannot be opened gives
// an empty list instead of an error.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    // The loop ends when readdir runs out, or at once when opendir failed and d is null.
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// These ids are passed to chown, setgid, setuid and setgroups. kUsers is the further group that
// some cases give the child, and then the group of the file it saves.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kUsers = 100;

// The temporary stream truncates the file, writes the bytes unchanged, and closes at the end of
// the statement.
void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Temporaries a save makes beside a file: ".<name>.brvsave-XXXXXXXX".
std::vector<std::string> temporariesOf(const std::string& dir, const std::string& name) {
    std::vector<std::string> out;
    // For the name "head.phs" the prefix is ".head.phs.brvsave-", which is 18 characters, so only
    // a 26-character name with that prefix counts. The user's ".head.phs.AbC123" does not.
    const std::string prefix = "." + name + ".brvsave-";
    for (const std::string& e : listing(dir))
        if (e.size() == prefix.size() + 8 && e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

// A forked child that runs f and sends back its text ("" for all is well).
pid_t startChild(const std::function<std::string()>& f, int& readEnd) {
    // The pipe carries the child's text back to the parent. If the pipe fails, no child is made
    // and -1 is returned.
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // Stdio buffers are flushed before fork, or output still pending would be written twice, once
    // by each process.
    std::fflush(nullptr);
    pid_t pid = fork();
    // In the child, _exit ends it without running exit handlers or the static destructors copied
    // from the test runner. Exit code 3 means the write back failed.
    if (pid == 0) {
        close(fds[0]);
        std::string text = f();
        // Empty text writes nothing, so the parent reads end-of-file at once and gets "".
        if (!text.empty() && write(fds[1], text.data(), text.size()) < 0) _exit(3);
        _exit(0);
    }
    // The parent must close its copy of the write end. Otherwise read would never see end-of-file,
    // even after the child ends.
    close(fds[1]);
    readEnd = fds[0];
    return pid;
}

// Reads until every write end is closed, that is, until the child has exited or been killed, and
// then closes the read end. While a child is only stopped, this blocks.
std::string childOutput(int readEnd) {
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(readEnd, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    close(readEnd);
    return text;
}

// A child that is killed when the test leaves it behind.
struct Child {
    // Holds the child's pid and kills and reaps it in the destructor, so a failed ASSERT never
    // leaves a stopped child or a zombie behind.
    explicit Child(pid_t p) : pid(p) {}
    ~Child() { end(); }
    void end() {
        // A pid of -1 covers both a startChild that failed and a child already ended, so end can
        // be called any number of times.
        if (pid <= 0) return;
        // SIGKILL is sent first so that the blocking waitpid afterwards returns even for a stopped
        // child.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    pid_t pid;
};

// f's text from a child.
std::string inChildText(const std::function<std::string()>& f) {
    // A failed startChild becomes the text "no child", so a caller that expects "" or "saved" sees
    // a failure.
    int readEnd = -1;
    pid_t pid = startChild(f, readEnd);
    if (pid < 0) return "no child";
    std::string text = childOutput(readEnd);
    // The child is reaped only after end-of-file; its exit code is not looked at.
    waitpid(pid, nullptr, 0);
    return text;
}

// In a child: the user nobody with these further groups.
bool becomeNobody(const std::vector<gid_t>& groups = {}) {
    // The order is needed: setgroups and setgid must come before setuid, because once the user is
    // nobody the process may no longer change its groups. An empty list clears the further groups.
    return setgroups(groups.size(), groups.data()) == 0 && setgid(kNogroup) == 0 && setuid(kNobody) == 0;
}

// Turns the result of SafeSave into one string, so the outcome and its reason are compared in a
// single EXPECT_EQ, for example "refused: Permission denied".
std::string saved(const std::string& path, const std::string& bytes) {
    std::string why;
    return files::SafeSave(path, bytes, &why) ? "saved" : "refused: " + why;
}

// Each case gets a fresh folder holding head.phs with "old bytes", and a TMPDIR of its own that
// TearDown sets back to what it was.
class SafeSaveTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        dir = tempDir();
        // The runs' temporary folders of the test's own.
        tmp = tempDir();
        // Whether TMPDIR was set, and to what, is kept, so TearDown can restore it or unset it.
        const char* was = std::getenv("TMPDIR");
        hadTmp = was != nullptr;
        if (was) oldTmp = was;
        // TMPDIR is set before the temp-folder calls below, so they run with the test's folder.
        setenv("TMPDIR", tmp.c_str(), 1);
        files::ResetTempFolder();
        // A run, as the program is from its start on.
        files::TempFolderPosix();
        path = dir + "/head.phs";
        std::string why;
        // An ASSERT in SetUp stops the case before its body when the first save fails.
        ASSERT_TRUE(files::SafeSave(path, "old bytes", &why)) << why;
    }
    void TearDown() override {
        resetDisk();
        // Gives the folder back its write and search rights, because some cases set it to 0555, so
        // rm -rf can remove what is in it.
        chmod(dir.c_str(), 0755);
        std::system(("rm -rf " + dir + " " + tmp).c_str());
        if (hadTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        files::ResetTempFolder();
        FilesTest::TearDown();
    }
    // Files of the user's that look like a save's temporaries.
    const std::map<std::string, std::string> users = {{".p.fac.backup", "the user's backup"},
                                                      {".p.fac.copy01", "a copy"},
                                                      {".p.fac.Ab3dE9", "six letters and digits"},
                                                      {".p.obj.notes1", "notes"},
                                                      {".head.phs.AbC123", "as mkstemp names them"}};
    // These names start like a temporary beside p.fac or head.phs but lack the ".brvsave-" plus
    // eight characters pattern. A save that deleted by a looser pattern would lose them.
    void putUsersFiles() {
        for (const auto& [name, bytes] : users) put(dir + "/" + name, bytes);
    }
    void expectUsersFilesKept() {
        // The stream message names the file whose bytes changed.
        for (const auto& [name, bytes] : users) EXPECT_EQ(testsupport::fileBytes(dir + "/" + name), bytes) << name;
    }
    std::vector<std::string> usersFilesAnd(std::vector<std::string> more) const {
        // Adds the user's names to the expected list and sorts it the way listing sorts.
        for (const auto& [name, bytes] : users) more.push_back(name);
        std::sort(more.begin(), more.end());
        return more;
    }
    std::string dir, path, tmp, oldTmp;
    bool hadTmp = false;
};

TEST_F(SafeSaveTest, ReplacesAndKeepsThePermissions) {
    // A mode of 0640 is set first so the check after the save shows that the replaced file took
    // over the old mode.
    chmod(path.c_str(), 0640);
    std::string why;
    ASSERT_TRUE(files::SafeSave(path, "new bytes", &why)) << why;
    EXPECT_EQ(testsupport::fileBytes(path), "new bytes");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only head.phs is listed, so no temporary was left.
    EXPECT_EQ(listing(dir), std::vector<std::string>{"head.phs"});
    // Windows-style paths reach the same file.
    ASSERT_TRUE(files::SafeSave("C:" + dir + "\\head.phs", "again", &why)) << why;
    // A path written as "C:" plus the folder with a backslash before the name changed the same
    // file.
    EXPECT_EQ(testsupport::fileBytes(path), "again");
    // A folder as the target is refused; the reason is not checked here.
    EXPECT_FALSE(files::SafeSave(dir, "a folder", &why));
    EXPECT_FALSE(files::SafeSave(dir + "/missing/x.phs", "no folder", &why));
    // The reason is the strerror text of ENOENT, because the parent folder does not exist.
    EXPECT_EQ(why, "No such file or directory");
}

TEST_F(SafeSaveTest, FileSizeLimitKeepsTheOldFile) {
    std::string big(100000, 'x');
    // The limit is set in a child so the test runner keeps its own file size limit. The return
    // codes 2, 3 and 4 tell which step went wrong.
    int code = inChild([&] {
        rlimit limit{4096, 4096};
        // A 4096-byte limit is far below the 100000 bytes saved, so the write must fail part-way.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        std::string why;
        if (files::SafeSave(path, big, &why)) return 3;
        return why == "File too large" ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
    // Checked in the parent after the child has ended: the old bytes are whole and no temporary is
    // left.
    EXPECT_EQ(testsupport::fileBytes(path), "old bytes");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"head.phs"});
}

TEST_F(SafeSaveTest, ReadOnlyFolderKeepsTheOldFile) {
    // Mode 0555 takes write rights from the folder, so no temporary can be made beside the file.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    int code = inChild([&] {
        // The superuser writes anywhere: the check runs as nobody.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
        svc::FaceTables tables;
        std::string why;
        if (files::SafeSave(path, "new", &why)) return 3;
        // The reason must be the EACCES text, not some other failure.
        if (why != "Permission denied") return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::fileBytes(path), "old bytes");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"head.phs"});
}

// A save removes only what it made: the user's files beside the target stay,
// whatever their names, with unnamed and with named temporaries.
TEST_F(SafeSaveTest, TheUsersFilesBesideTheTargetStay) {
    putUsersFiles();
    svc::FaceTables tables;
    // A cube with a 4 x 4 texture keeps the project and the OBJ output small.
    std::unique_ptr<head3> cube = templateHead(121, tables);
    auto texture = std::make_unique<TextureImage>();
    texture->width = texture->height = 4;
    // 48 bytes is 4 x 4 pixels times 3 colour bytes.
    texture->rgb.assign(48, 77);
    cube->texture = std::move(texture);
    files::ProjectWriteInputs project;
    project.head = cube.get();
    project.tables = &tables;
    CWinBmp age;
    files::ObjExportInputs obj;
    obj.head = cube.get();
    obj.tables = &tables;
    obj.variant = 1;
    obj.templateId = 121;
    obj.textureSize = 4;
    obj.agePicture = &age;
    // Every output is saved once with each kind of temporary. The second round overwrites the
    // first round's files, so the expected listing is the same both times.
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
        watchedDisk().unnamed = unnamed;
        std::string why;
        ASSERT_TRUE(files::SaveProject(dir + "/p.fac", record(1000), project, why)) << why;
        ASSERT_TRUE(files::SaveOBJFile(dir + "/p.obj", obj, why)) << why;
        ASSERT_EQ(saved(path, "again"), "saved");
        expectUsersFilesKept();
        // Saving the OBJ also wrote p.bmp and p.mtl beside it. Apart from the outputs and the
        // user's files, nothing is listed.
        EXPECT_EQ(listing(dir), usersFilesAnd({"head.phs", "p.bmp", "p.fac", "p.mtl", "p.obj"}));
    }
}

// A child that saves with a named temporary and stops once the temporary
// holds bytes; killed there, it leaves the temporary, which the next save or
// the next start removes, and nothing else. A save still running keeps its
// temporary whatever another run does.
TEST_F(SafeSaveTest, WhatAKilledSaveMadeGoesAtTheNextSaveOrStart) {
    putUsersFiles();
    // 3 << 20 is 3 MiB. The hook stops the child at its first piece, while the named temporary is
    // open with bytes in it.
    const std::string bytes(3 << 20, 'n');
    for (const char* next : {"save", "start", "running"}) {
        SCOPED_TRACE(next);
        int readEnd = -1;
        // The hook returns 0, so if the child were ever resumed its write would carry on.
        Child child(startChild(
            [&] {
                watchedDisk().unnamed = false;
                watchedDisk().onPiece = [](const std::string&, std::size_t, std::size_t) {
                    raise(SIGSTOP);
                    return 0;
                };
                return saved(path, bytes);
            },
            readEnd));
        int status = 0;
        // WUNTRACED makes waitpid report the stop. Without it, waitpid would wait for the child to
        // end, which never happens while it is stopped.
        ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
        ASSERT_TRUE(WIFSTOPPED(status));
        // Exactly one named temporary is visible, because the child was told not to use unnamed
        // ones.
        ASSERT_EQ(temporariesOf(dir, "head.phs").size(), 1u);
        if (std::string(next) == "running") {
            // Alive: its temporary is not the business of this run.
            ASSERT_EQ(saved(path, "while it runs"), "saved");
            // Emptying this run's temp folder leaves the stopped child's temporary too, as the
            // next line checks.
            files::EmptyTempFolder();
            EXPECT_EQ(temporariesOf(dir, "head.phs").size(), 1u);
            // Only after the child is killed does the following save remove what it left behind.
            child.end();
            close(readEnd);
            ASSERT_EQ(saved(path, "new"), "saved");
        } else {
            child.end();
            close(readEnd);
            // The killed run's temporary is there until this run cleans up.
            EXPECT_EQ(temporariesOf(dir, "head.phs").size(), 1u);
            if (std::string(next) == "save")
                ASSERT_EQ(saved(path, "new"), "saved");
            else  // a new run starts
                ASSERT_EQ(inChild([] {
                              files::EmptyTempFolder();
                              return 0;
                          }),
                          0);
        }
        // Every branch ends with only the target and the user's files.
        EXPECT_EQ(listing(dir), usersFilesAnd({"head.phs"}));
        expectUsersFilesKept();
        // The target never holds the child's 3 MiB, because the interrupted save never replaced
        // it.
        EXPECT_NE(testsupport::fileBytes(path), bytes);
    }
}

// The faults as they happen to a user: the cases run as nobody.
class AsNobodyTest : public FilesTest {
protected:
    // Each case runs as nobody in a forked child, while the parent stays the superuser to make
    // files and check them.
    void SetUp() override {
        FilesTest::SetUp();
        resetDisk();
        // When SetUp skips, TearDown still runs, so it checks dir and tmp for being empty before
        // using them.
        if (getuid() != 0) GTEST_SKIP() << "acting as nobody needs the superuser";
        dir = tempDir();
        // Mode 0755 lets nobody search into the folder the cases work in.
        chmod(dir.c_str(), 0755);
        // The runs' temporary folders, where nobody may make them.
        tmp = tempDir();
        // Mode 01777 is world-writable with the sticky bit, so nobody can make its temporary
        // folder there but cannot remove other users' entries.
        chmod(tmp.c_str(), 01777);
        const char* was = std::getenv("TMPDIR");
        hadTmp = was != nullptr;
        if (was) oldTmp = was;
        setenv("TMPDIR", tmp.c_str(), 1);
        files::ResetTempFolder();
        // Nobody also needs search rights on every folder above dir. If it cannot reach dir, the
        // whole case is skipped instead of failing.
        if (!asNobody([&] { return access(dir.c_str(), X_OK) == 0 ? "" : std::string("no way in"); }).empty())
            GTEST_SKIP() << "nobody cannot reach " << dir;
    }
    void TearDown() override {
        resetDisk();
        // Owner rights are put back through the whole tree before it is removed, since cases leave
        // folders at 0555 and files at 0444.
        if (!dir.empty()) std::system(("chmod -R u+rwx " + dir + " && rm -rf " + dir).c_str());
        if (!tmp.empty()) {
            std::system(("rm -rf " + tmp).c_str());
            if (hadTmp)
                setenv("TMPDIR", oldTmp.c_str(), 1);
            else
                unsetenv("TMPDIR");
            files::ResetTempFolder();
        }
        FilesTest::TearDown();
    }
    // A folder of nobody's.
    std::string folder(const std::string& name, mode_t mode = 0755) {
        // The mode is set by chmod after chown. The mode given to mkdir is narrowed by the umask,
        // and chmod is not.
        const std::string f = dir + "/" + name;
        EXPECT_EQ(mkdir(f.c_str(), 0700), 0) << f;
        EXPECT_EQ(chown(f.c_str(), kNobody, kNogroup), 0);
        EXPECT_EQ(chmod(f.c_str(), mode), 0);
        return f;
    }
    // A file of nobody's.
    static std::string file(const std::string& path, const std::string& bytes, mode_t mode, gid_t group = kNogroup) {
        // As with folders, chmod comes last, so the file ends with exactly the given mode whatever
        // the umask.
        put(path, bytes);
        EXPECT_EQ(chown(path.c_str(), kNobody, group), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    // A run of the program as nobody.
    static std::string asNobody(const std::function<std::string()>& f, const std::vector<gid_t>& groups = {}) {
        // The child drops to nobody before TempFolderPosix, so the temp folder is made by nobody,
        // as it would be for a program started by that user.
        return inChildText([&] {
            if (!becomeNobody(groups)) return std::string("cannot become nobody");
            files::TempFolderPosix();
            return f();
        });
    }
    // The project of about 50 MB that a save is killed in: the cube
    // modelled, with a 4096 x 4096 texture; old is a small one.
    const std::string& bigProject(std::string& old) {
        // The projects are built once per test process and reused by every case of both big-save
        // tests; old is set again on each call.
        static std::string big, small;
        if (big.empty()) {
            svc::FaceTables tables;
            std::unique_ptr<head3> cube = templateHead(121, tables);
            auto texture = std::make_unique<TextureImage>();
            texture->width = texture->height = 4096;
            // 4096 x 4096 x 3 is 50,331,648 texture bytes, which is why the project passes the
            // 50,000,000 asserted below.
            texture->rgb.resize(std::size_t(4096) * 4096 * 3);
            for (std::size_t i = 0; i < texture->rgb.size(); ++i)
                texture->rgb[i] = static_cast<unsigned char>(i * 7 / 5);
            cube->texture = std::move(texture);
            files::ProjectWriteInputs in;
            in.head = cube.get();
            in.tables = &tables;
            std::string why;
            files::ProjectRecord r = record(2500);
            r.textureSize = 4096;
            EXPECT_TRUE(files::WriteProject(r, in, big, why)) << why;
            EXPECT_TRUE(files::WriteProject(record(1000), in, small, why)) << why;
        }
        old = small;
        return big;
    }
    std::string dir, tmp, oldTmp;
    bool hadTmp = false;
};

// Holds the mode bits, owner and group that a save must keep. The defaulted == compares all three,
// and << prints the mode in octal for gtest messages.
struct Status {
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool operator==(const Status&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Status& s) {
    return o << std::oct << s.mode << std::dec << " " << s.owner << ":" << s.group;
}
Status statusOf(const std::string& path) {
    // lstat reports a link itself, not its target. A failed call leaves the zeroed struct, so a
    // missing path compares as mode 0, owner 0, group 0.
    struct stat st {};
    lstat(path.c_str(), &st);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    return {st.st_mode & 07777, st.st_uid, st.st_gid};
}
std::string linkOf(const std::string& path) {
    char to[PATH_MAX];
    // readlink does not add a terminating zero, so the string is built from the returned length; a
    // path that is not a link gives "(no link)".
    ssize_t n = readlink(path.c_str(), to, sizeof to);
    return n < 0 ? "(no link)" : std::string(to, std::size_t(n));
}
mode_t newFileMode() {
    // The umask can only be read by setting it, so it is set to 0 and then put back. A mask of 022
    // gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

TEST_F(AsNobodyTest, TheFileSystemDecidesAsTheShellDoes) {
    using Files = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the files; the path saved to
        std::vector<gid_t> groups;
        std::string result;
        std::function<void(const std::string&)> check;
    };
    // Each case's make runs as the superuser and returns the path; the save runs as nobody with
    // the case's groups; check runs in the parent.
    const std::vector<Case> cases = {
        {"write-protected file",
         [&] { return file(folder("a") + "/p.fac", "old", 0444); }, {}, "refused: Permission denied",
         [&](const std::string& p) {
             EXPECT_EQ(testsupport::fileBytes(p), "old");
             EXPECT_EQ(statusOf(p), (Status{0444, kNobody, kNogroup}));
             EXPECT_EQ(listing(dir + "/a"), Files{"p.fac"});
         }},
        {"read-only folder",
         [&] {
             const std::string a = folder("a");
             file(a + "/p.fac", "old", 0644);
             chmod(a.c_str(), 0555);
             return a + "/p.fac";
         },
         {}, "refused: Permission denied",
         [&](const std::string& p) {
             EXPECT_EQ(testsupport::fileBytes(p), "old");
             EXPECT_EQ(listing(dir + "/a"), Files{"p.fac"});
         }},
        {"link to a file elsewhere in a group of ours",
         [&] {
             const std::string a = folder("a"), b = folder("b");
             file(b + "/real.fac", "old", 0640, kUsers);
             // A relative link: the save must follow it and write the real file in b, keeping the
             // file's group, which nobody is given through groups.
             EXPECT_EQ(symlink("../b/real.fac", (a + "/p.fac").c_str()), 0);
             return a + "/p.fac";
         },
         {kUsers}, "saved",
         [&](const std::string& p) {
             EXPECT_EQ(linkOf(p), "../b/real.fac");
             EXPECT_EQ(testsupport::fileBytes(dir + "/b/real.fac"), "new");
             EXPECT_EQ(statusOf(dir + "/b/real.fac"), (Status{0640, kNobody, kUsers}));
             EXPECT_EQ(listing(dir + "/a"), Files{"p.fac"});
             EXPECT_EQ(listing(dir + "/b"), Files{"real.fac"});
         }},
        {"links to a link",
         [&] {
             const std::string a = folder("a"), b = folder("b"), c = folder("c");
             file(c + "/real.fac", "old", 0600);
             // Two absolute links in a row; the save writes only the file at the end of the chain.
             EXPECT_EQ(symlink((c + "/real.fac").c_str(), (b + "/l").c_str()), 0);
             EXPECT_EQ(symlink((b + "/l").c_str(), (a + "/p.fac").c_str()), 0);
             return a + "/p.fac";
         },
         {}, "saved",
         [&](const std::string& p) {
             EXPECT_EQ(linkOf(p), dir + "/b/l");
             EXPECT_EQ(linkOf(dir + "/b/l"), dir + "/c/real.fac");
             EXPECT_EQ(testsupport::fileBytes(dir + "/c/real.fac"), "new");
             EXPECT_EQ(statusOf(dir + "/c/real.fac"), (Status{0600, kNobody, kNogroup}));
             EXPECT_EQ(listing(dir + "/a"), Files{"p.fac"});
             EXPECT_EQ(listing(dir + "/c"), Files{"real.fac"});
         }},
        {"link to nothing yet",
         [&] {
             const std::string a = folder("a");
             folder("b");
             // The link points at a name that does not exist yet, so the save makes that file in b
             // and leaves the link as it was.
             EXPECT_EQ(symlink("../b/new.fac", (a + "/p.fac").c_str()), 0);
             return a + "/p.fac";
         },
         {}, "saved",
         [&](const std::string& p) {
             EXPECT_EQ(linkOf(p), "../b/new.fac");
             EXPECT_EQ(testsupport::fileBytes(dir + "/b/new.fac"), "new");
             // With no old file to copy from, the new file's mode comes from the umask.
             EXPECT_EQ(statusOf(dir + "/b/new.fac"), (Status{newFileMode(), kNobody, kNogroup}));
         }},
        {"link to itself",
         [&] {
             const std::string a = folder("a");
             // A link to its own name can never be resolved, so it fails with ELOOP and the link
             // stays.
             EXPECT_EQ(symlink("p.fac", (a + "/p.fac").c_str()), 0);
             return a + "/p.fac";
         },
         {}, "refused: Too many levels of symbolic links",
         [&](const std::string& p) {
             EXPECT_EQ(linkOf(p), "p.fac");
             EXPECT_EQ(listing(dir + "/a"), Files{"p.fac"});
         }},
        {"a group of ours",
         [&] { return file(folder("a") + "/p.fac", "old", 0640, kUsers); }, {kUsers}, "saved",
         [&](const std::string& p) {
             EXPECT_EQ(testsupport::fileBytes(p), "new");
             EXPECT_EQ(statusOf(p), (Status{0640, kNobody, kUsers}));
             EXPECT_EQ(listing(dir + "/a"), Files{"p.fac"});
         }},
        // Only the file itself can keep a group we are not in.
        {"a group not ours",
         [&] { return file(folder("a") + "/p.fac", std::string(5000, 'o'), 0664, 0); }, {}, "saved",
         [&](const std::string& p) {
             // The old 5000 bytes are longer than "new", so equal bytes show the file was cut to
             // the new length, not just overwritten at its start.
             EXPECT_EQ(testsupport::fileBytes(p), "new");
             EXPECT_EQ(statusOf(p), (Status{0664, kNobody, 0}));
             EXPECT_EQ(listing(dir + "/a"), Files{"p.fac"});
         }},
        {"a folder", [&] { return folder("a"); }, {}, "refused: Is a directory",
         [&](const std::string& p) { EXPECT_TRUE(listing(p).empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        // asNobody runs in a child, so the groups and the user change affect only that save.
        EXPECT_EQ(asNobody([&] { return saved(path, "new"); }, c.groups), c.result);
        c.check(path);
        // Clears the folder between cases, because every case reuses the name "a".
        std::system(("chmod -R u+rwx " + dir + " && rm -rf " + dir + "/*").c_str());
    }
}

// On a full disk the old file stays whole and the failed save holds no
// space: a small file system of its own where the test may mount one, else
// a writer that fails like one.
TEST_F(AsNobodyTest, AFullDiskKeepsTheOldFileAndHoldsNoSpace) {
    // The folder is nobody's, so the child can still reach it and save there after dropping its
    // rights.
    const std::string disk = folder("disk");
    const std::string old(10000, 'o');
    const std::string text = inChildText([&]() -> std::string {
        std::string how = "tmpfs";
        // Mounting in a new mount namespace, after making / private, keeps the 256k tmpfs out of
        // the test runner's view. If any step fails, the case falls back to the injected writer.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0755,uid=65534,gid=65534") != 0)
            how = "injected";
        // The file is made while the child is still the superuser; file() hands it to nobody.
        const std::string p = file(disk + "/p.fac", old, 0644);
        if (how == "injected")
            watchedDisk().onPiece = [](const std::string&, std::size_t written, std::size_t) {
                // The injected writer fails with ENOSPC once more than 65536 bytes are written.
                // The 3 MiB save goes past both that and the 256k tmpfs.
                return written > 65536 ? ENOSPC : 0;
            };
        // Rights are dropped only after the mount, which needs the superuser.
        if (!becomeNobody()) return "cannot become nobody";
        struct statvfs before, after;
        statvfs(disk.c_str(), &before);
        const std::string r = saved(p, std::string(3 << 20, 'n'));
        statvfs(disk.c_str(), &after);
        if (r != "refused: No space left on device") return how + ": " + r;
        if (testsupport::fileBytes(p) != old) return how + ": the old bytes are lost";
        // Because listing is sorted, back() names a leftover entry in the message.
        if (listing(disk) != std::vector<std::string>{"p.fac"}) return how + ": " + listing(disk).back() + " is left";
        // (Other programs write to a shared disk.)
        if (how == "tmpfs" && after.f_bfree != before.f_bfree) return how + ": space is held";
        return "";
    });
    EXPECT_EQ(text, "");
}

// What a stopped child has written so far of a temporary in the folder: its
// open file there that is not the target (an unnamed one shows as deleted).
std::size_t temporarySize(pid_t pid, const std::string& folder, const std::string& target) {
    // Returns the largest regular file the child has open under the folder, leaving out the target
    // itself, or 0 if there is none.
    std::size_t size = 0;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : listing(fds)) {
        const std::string to = linkOf(fds + "/" + fd);
        // The trailing slash stops a folder "a" from matching names under "ab". Comparing with
        // target skips the old file if it is open.
        if (to.compare(0, folder.size() + 1, folder + "/") != 0 || to == target) continue;
        struct stat st;
        // stat follows the descriptor link to the open file, so it works even for a temporary with
        // no name.
        if (stat((fds + "/" + fd).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            size = std::max(size, std::size_t(st.st_size));
    }
    return size;
}

// A child as nobody that saves and stops itself once the temporary holds
// at least stopAt bytes.
pid_t startStoppingSave(const std::function<std::string()>& save, std::size_t stopAt, bool unnamed, int& readEnd) {
    // save is taken by reference. That is valid because f runs in the child inside startChild,
    // before the caller's frame ends; stopAt and unnamed are copied.
    return startChild(
        [&, stopAt, unnamed]() -> std::string {
            // As the program starts (a shell may have left SIGINT ignored).
            signal(SIGTERM, SIG_DFL);
            signal(SIGINT, SIG_DFL);
            if (!becomeNobody()) return "cannot become nobody";
            files::TempFolderPosix();
            watchedDisk().unnamed = unnamed;
            // The flag makes the child stop only once, so after SIGCONT the rest of the save is
            // written without stopping again.
            bool stopped = false;
            watchedDisk().onPiece = 
                [&stopped, stopAt](const std::string&, std::size_t written, std::size_t) {
                    if (!stopped && written >= stopAt) {
                        stopped = true;
                        // SIGSTOP cannot be caught or ignored; the parent sees the stop through
                        // waitpid with WUNTRACED.
                        raise(SIGSTOP);
                    }
                    return 0;
                };
            return save();
        },
        readEnd);
}

TEST_F(AsNobodyTest, AKilledSaveKeepsTheOldFileAndLeavesNoTemporary) {
    std::string old;
    const std::string& bytes = bigProject(old);
    ASSERT_GT(bytes.size(), 50'000'000u);
    struct Case {
        int percent;
        bool unnamed;  // false: the file system has no unnamed files
    } cases[] = {{10, true}, {50, true}, {90, true}, {10, false}, {50, false}, {90, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + (c.unnamed ? " %" : " %, named temporary"));
        const std::string a = folder("a"), p = file(a + "/big.fac", old, 0644);
        // The size is divided by 100 before multiplying. For 50,400,000 bytes at 10 percent, that
        // is 504,000 x 10 = 5,040,000.
        const std::size_t stopAt = bytes.size() / 100 * std::size_t(c.percent);
        int readEnd = -1;
        Child child(startStoppingSave([&] { return saved(p, bytes); }, stopAt, c.unnamed, readEnd));
        const pid_t pid = child.pid;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << childOutput(readEnd);
        // The child's descriptors are read while it is stopped. At least stopAt bytes shows the
        // stop came after the threshold; fewer than the whole shows the save was unfinished.
        const std::size_t written = temporarySize(pid, a, p);
        EXPECT_GE(written, stopAt);
        EXPECT_LT(written, bytes.size());
        // SIGKILL cannot be handled, so the save gets no chance to clean up. The pid is cleared
        // after reaping so ~Child does not kill it again.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        child.pid = -1;
        EXPECT_EQ(childOutput(readEnd), "");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(testsupport::fileBytes(p), old);
        files::ProjectRecord back;
        std::string why;
        // Parsing confirms the old file is still a whole project, not just bytes that match.
        EXPECT_TRUE(files::ParseProject(testsupport::fileBytes(p), {}, back, why)) << why;
        // A temporary with a name stays until the next save of the file.
        EXPECT_EQ(temporariesOf(a, "big.fac").size(), c.unnamed ? 0u : 1u);
        // The next save as nobody removes the leftover named temporary, leaving only big.fac.
        EXPECT_EQ(asNobody([&] { return saved(p, "next"); }), "saved");
        EXPECT_EQ(listing(a), std::vector<std::string>{"big.fac"});
        EXPECT_EQ(testsupport::fileBytes(p), "next");
        std::system(("rm -rf " + a).c_str());
    }
}

// SIGTERM or SIGINT while a save writes: the save is finished, then the
// signal ends the program.
TEST_F(AsNobodyTest, ASignalDuringASaveEndsTheProgramOnceTheSaveIsDone) {
    std::string old;
    const std::string& bytes = bigProject(old);
    struct Case {
        int signal;
        bool unnamed;
        // With set, both files are saved by one SafeSaveAll call, so the signal comes while the
        // two are one save.
        bool set;  // the project and a second file as one set
    } cases[] = {{SIGTERM, true, false}, {SIGINT, true, false}, {SIGTERM, false, false}, {SIGINT, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.unnamed ? "" : ", named") + (c.set ? ", set" : ""));
        const std::string a = folder("a"), p = file(a + "/big.fac", old, 0644), q = file(a + "/big.bmp", "old", 0644);
        int readEnd = -1;
        Child child(startStoppingSave(
            [&]() -> std::string {
                if (!c.set) return saved(p, bytes);
                std::string failed, why;
                return files::SafeSaveAll({{p, bytes}, {q, "new"}}, &failed, &why) ? "saved" : failed + ": " + why;
            },
            bytes.size() / 2, c.unnamed, readEnd));
        const pid_t pid = child.pid;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << childOutput(readEnd);
        // The signal stays pending while the child is stopped, and SIGCONT lets the child run so
        // it can be handled; the order of the two kills matters.
        kill(pid, c.signal);
        kill(pid, SIGCONT);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        child.pid = -1;
        // The signal ended the child before it could report.
        EXPECT_EQ(childOutput(readEnd), "");
        // Ending by the signal itself, not by _exit, shows the signal still ended the program
        // after the save.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing two strings of 50 MB.
        EXPECT_TRUE(testsupport::fileBytes(p) == bytes);
        // Saved alone, big.bmp is untouched; in the set it must hold the new bytes too.
        EXPECT_EQ(testsupport::fileBytes(q), c.set ? "new" : "old");
        // Only the two targets remain, so no temporary was left by the save that the signal
        // interrupted.
        EXPECT_EQ(listing(a), (std::vector<std::string>{"big.bmp", "big.fac"}));
        std::system(("rm -rf " + a).c_str());
    }
}

}  // namespace
