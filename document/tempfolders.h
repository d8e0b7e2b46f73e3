#pragma once
// The program's temporary folder fmtmp under the system's temporary path,
// with its subfolder utmp. In a temporary path shared by users a fmtmp that
// is a symbolic link or belongs to someone else is left alone: the program
// then works in "fmtmp-<uid>" beside it. Folders it makes are private
// (mode 0700).
//
// Several runs at once: the first run owns fmtmp itself; a run started
// while another owns it works in a folder of its own inside, named by its
// process id ("fmtmp/4711"). A run holds a lock on its folder for as long
// as it lives, so a start removes only what no running instance holds.
// A $TMPDIR that is missing or cannot be written is replaced by /tmp.

#include <sys/types.h>

#include <string>

namespace files {

// The folder in Windows form, ending in "\" ("/tmp/fmtmp\"); chosen on the
// first call of the run.
std::string TempFolder();
// The same in POSIX form, without the trailing separator.
std::string TempFolderPosix();
// A file called name in that folder (POSIX form); the folder is made when a
// clean-up took it away. Every temporary file of the program is one of these.
std::string TempFilePath(const std::string& name);

// Deletes every file (not folders) in the temporary folder when this run
// owns fmtmp, and the folders of runs that ended, with the temporaries
// their saves left beside the files they were saving.
void EmptyTempFolder();
// Makes the temporary folder and its utmp (an existing one is no error)
// and deletes every file in utmp.
void PrepareTempFolders();
// What was wrong with $TMPDIR at the choice of the folder, to be told at
// start; "" when nothing.
std::string TempFolderProblem();

// The folders of runs that ended and the temporaries their saves left
// (each save calls it). Runs are processes that have used the temporary
// folder (the program from its start on); in others this and the records
// below do nothing.
void RemoveLeftoversOfEndedRuns();

// A file a save makes beside its target for a moment, recorded in the
// run's folder before it exists: should the run be killed, the next start
// or save removes that file if it is still the one made, and nothing else.
class MadeFileRecord {
public:
    MadeFileRecord() = default;
    ~MadeFileRecord() { Forget(); }
    MadeFileRecord(const MadeFileRecord&) = delete;
    MadeFileRecord& operator=(const MadeFileRecord&) = delete;
    // Before the file is made with O_EXCL.
    void Name(const std::string& path);
    // Once it exists (or before an existing file is linked there).
    void Made(dev_t device, ino_t inode);
    // The file was renamed or removed.
    void Forget();

private:
    std::string record_;  // the record's path; empty while none
};

// Forgets the folder chosen (tests).
void ResetTempFolder();

}  // namespace files
