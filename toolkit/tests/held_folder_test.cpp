// A locked card folder is reached through the lock's descriptor: once the
// card at the folder's path has been swapped (the folder moved away or its
// card pulled, another folder of the same names put at the path), the file
// helpers on the old paths reach the held folder and leave the new one byte
// for byte alone, until the lock is released.
#include "toolkit/CardLock.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Seams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filesystem_support.h"
#include "toolkit/tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kdtest::CScopedTmpfs;
using kdtest::CTempDir;
using kdtest::ReadFile;
using kdtest::WriteFile;

// The locked folder below a card's root, as on a KD-770MX card.
const char* const kFolder = "/TARVIK/KD-770MX";

using CTree = std::map<std::string, std::string>;
using CInodes = std::set<std::pair<dev_t, ino_t>>;

// Every entry below root (relative path -> kind, permission bits and bytes or
// link text), and the inodes of root and of every entry.
CTree Tree(const std::string& root, CInodes* inodes = nullptr) {
    CTree tree;
    struct stat st {};
    // The recursive iterator below never yields root itself, so its inode is recorded here. A sync
    // of the root folder would otherwise go unseen.
    if (inodes && ::lstat(root.c_str(), &st) == 0)
        inodes->insert({st.st_dev, st.st_ino});
    // The iterator does not follow links to folders, so a link is listed as one entry. A root that
    // does not exist makes it throw, which fails the test.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string path = it->path().string();
        ::lstat(path.c_str(), &st);
        if (inodes)
            inodes->insert({st.st_dev, st.st_ino});
        // The bits are printed in decimal: a file of mode 0644 holding "first" becomes
        // "F420:first", a folder of mode 0755 "D493:". A call that reaches the right file with the
        // wrong mode therefore still changes the tree.
        std::string entry = std::to_string(st.st_mode & 07777) + ":";
        // The status comes from lstat, so a link is described by its own text and not by what it
        // points to. A call that rewrote or followed the link would show up here.
        if (S_ISLNK(st.st_mode))
            entry = "L" + entry + fs::read_symlink(it->path()).string();
        else if (S_ISDIR(st.st_mode))
            entry = "D" + entry;
        else
            entry = "F" + entry + ReadFile(path);
        // Keys are relative to root, so trees of cards at different paths, such as PULLED and
        // FIRST, compare equal when their contents do.
        tree[it->path().lexically_relative(root).string()] = entry;
    }
    return tree;
}

// A card whose bytes carry the mark. The card put at the path later has names
// the first one lacks, so that a listing tells them apart; with links, a
// link in the sample folder points to a pad file of the card's own. Made by
// path, not through the helpers, which the lock routes.
void MakeCard(const std::string& root, const std::string& mark, bool later, bool links) {
    // A failed ASSERT leaves only the function it stands in and needs a void return type, which is
    // why the card is made by a void function.
    const std::string folder = root + kFolder;
    for (const char* sub : {"/SMPL", "/PTN", "/EMPTY"})
        fs::create_directories(folder + sub);
    ASSERT_TRUE(WriteFile(folder + "/SMPL/PAD_INFO.BIN", mark + " records"));
    // The marks "first" and "later" are both five letters long, so a case that returns only a size
    // could not tell the cards apart. The longer text gives 5 bytes on the first card and 17 on
    // the later one.
    ASSERT_TRUE(WriteFile(folder + "/SMPL/A0000001.WAV", later ? mark + " pad, longer" : mark));
    ASSERT_TRUE(WriteFile(folder + "/SMPL/staged", mark + " staged records"));
    ASSERT_TRUE(WriteFile(folder + "/PTN/PTN00001.BIN", mark + " pattern"));
    if (later) {
        ASSERT_TRUE(WriteFile(folder + "/LATER.BIN", mark + " only"));
        ASSERT_TRUE(WriteFile(folder + "/SMPL/B0000001.WAV", mark + " other pad"));
    }
    if (links) {
        // The target is a bare name, resolved in the folder that holds the link, so the link keeps
        // working after the card is moved. Followed, it leads to 5 bytes on the first card and to
        // 15 on the later one.
        const std::string target = later ? "B0000001.WAV" : "A0000001.WAV";
        ASSERT_EQ(::symlink(target.c_str(), (folder + "/SMPL/current").c_str()), 0);
    }
}

// A local folder beside the card: a file and a small tree to bring onto it.
std::string MakeLocal(const std::string& folder) {
    // This function returns a value, so it checks with EXPECT where MakeCard uses ASSERT. Creating
    // tree/deeper also creates the folder and tree above it.
    fs::create_directories(folder + "/tree/deeper");
    EXPECT_TRUE(WriteFile(folder + "/source", "local bytes"));
    EXPECT_TRUE(WriteFile(folder + "/tree/deeper/file", "local tree"));
    return folder;
}

// Every path the helpers hand to the system calls, and the files and
// folders that were synced (by inode).
class CRecorder : public GT::CPosixSystemCalls {
public:
    int Open(const std::string& path, int flags, mode_t mode) override {
        // In each override the path is noted before the call is passed on, so failed calls are
        // recorded too. The base class does the real work on the same path, which means that the
        // routing to a held folder happens below this point.
        paths.push_back(path);
        return GT::CPosixSystemCalls::Open(path, flags, mode);
    }
    int Rename(const std::string& from, const std::string& to, bool noReplace) override {
        // Both sides are recorded, since either one may lie in a held folder.
        paths.push_back(from);
        paths.push_back(to);
        return GT::CPosixSystemCalls::Rename(from, to, noReplace);
    }
    int Lstat(const std::string& path, struct stat* result) override {
        paths.push_back(path);
        return GT::CPosixSystemCalls::Lstat(path, result);
    }
    int Stat(const std::string& path, struct stat* result) override {
        paths.push_back(path);
        return GT::CPosixSystemCalls::Stat(path, result);
    }
    int Unlink(const std::string& path) override {
        paths.push_back(path);
        return GT::CPosixSystemCalls::Unlink(path);
    }
    int ListFolder(const std::string& path, std::vector<std::string>& names) override {
        paths.push_back(path);
        return GT::CPosixSystemCalls::ListFolder(path, names);
    }
    int Fsync(int fd) override {
        // A descriptor carries no path, so the synced object is identified by device and inode.
        // The base class's Fstat is named outright so that the lookup goes straight to the real
        // call.
        struct stat st {};
        if (GT::CPosixSystemCalls::Fstat(fd, &st) == 0)
            synced.insert({st.st_dev, st.st_ino});
        return GT::CPosixSystemCalls::Fsync(fd);
    }
    std::vector<std::string> paths;
    CInodes synced;
};

// The text for a failure is made from errno as it stands now, so nothing that may change errno can
// come between the failing call and this one. The "failed" prefix is what
// ExpectTheHeldFolderReached looks for when it checks that a case worked on the first card.
std::string Done(bool done) {
    return done ? "done" : std::string("failed: ") + std::strerror(errno);
}

// Only YES counts as done; every other value of the result gives the failure text.
std::string Renamed(GT::ERenamed renamed) {
    return Done(renamed == GT::ERenamed::YES);
}

// Paths listed in a folder, named relative to it.
std::string Relative(const std::vector<std::string>& paths, const std::string& folder) {
    // Each path has to begin with folder, because its first folder.size() characters are cut off
    // unchecked. With the slash kept, folder + "/SMPL/staged" becomes "/SMPL/staged,", which is
    // the same text for cards at different places.
    std::string names;
    for (const std::string& path : paths)
        names += path.substr(folder.size()) + ",";
    return names;
}

// Takes over the descriptor and closes it once the bytes are read. A negative one is the result of
// a failed open and is turned into the failure text at once, while errno still belongs to that
// open.
std::string ReadAll(int fd) {
    if (fd < 0)
        return Done(false);
    std::string bytes;
    char chunk[256];
    ssize_t n;
    while ((n = GT::SystemCalls().Read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<std::size_t>(n));
    GT::SystemCalls().Close(fd);
    return bytes;
}

// One call on the card: its outcome as text, made from the paths below the
// locked folder and a local folder.
struct CCase {
    // The name is used for the test's trace. The same run function is called four times, on FIRST,
    // LATER, the swapped card and the card after the release, so it has to work on a fresh card
    // each time and keep absolute paths out of its outcome.
    const char* what;
    std::function<std::string(const std::string& folder, const std::string& local)> run;
};

// Runs the case on a card whose locked folder has been swapped: it must
// reach the held folder (and the local folder) as it reaches a card that
// nobody swapped, leave the new folder alone, and after the release reach
// the new folder as it reaches such a card.
void ExpectTheHeldFolderReached(const CCase& c, bool links) {
    SCOPED_TRACE(c.what);
    // Each case has a temporary folder of its own, so no case meets files that an earlier one
    // left.
    CTempDir dir;
    struct CExpected {
        std::string outcome;
        CTree card;
        CTree local;
    };
    // Makes a card that is neither locked nor swapped, runs the case on it and keeps the outcome
    // and both trees. This gives the expected values without spelling them out per case: a new
    // case needs only its call.
    const auto expected = [&](const std::string& name, const std::string& mark, bool later) {
        MakeCard(dir / name, mark, later, links);
        const std::string local = MakeLocal(dir / (name + "-local"));
        CExpected e;
        e.outcome = c.run(dir / name + kFolder, local);
        e.card = Tree(dir / name);
        e.local = Tree(local);
        return e;
    };
    const CExpected onFirst = expected("FIRST", "first", false);
    const CExpected onLater = expected("LATER", "later", true);
    // The case has to work on the first card, or two equal failures would pass for a match below.
    // The outcome on the later card is not checked, since a failure there can be right, for
    // instance when a name is already taken; it is only compared after the release.
    ASSERT_EQ(onFirst.outcome.rfind("failed", 0), std::string::npos) << onFirst.outcome;

    MakeCard(dir / "CARD", "first", false, links);
    const std::string folder = dir / "CARD" + kFolder;
    // The lock is taken before the card is moved, so it holds the first card's folder. Its
    // descriptor stays with that folder through the rename, while the path comes to name another
    // one.
    GT::CFolderLock lock;
    ASSERT_TRUE(lock.TryLock(folder));
    ASSERT_EQ(std::rename((dir / "CARD").c_str(), (dir / "PULLED").c_str()), 0);
    MakeCard(dir / "CARD", "later", true, links);
    CInodes laterInodes;
    // Taken before the case runs, so that the tree shows a change to the new folder and the inodes
    // show a sync of it.
    const CTree later = Tree(dir / "CARD", &laterInodes);

    const std::string local = MakeLocal(dir / "held-local");
    CRecorder recorder;
    std::string outcome;
    {
        // The recorder is in place for this one run only. The runs on FIRST and LATER came before
        // it, and the run after the release is outside the braces.
        GT::CScopedSystemCalls use(recorder);
        outcome = c.run(folder, local);
    }
    // The outcome alone would not show where a write went, so the trees are compared as well:
    // PULLED has to look like FIRST after the same case, and CARD as it did before the run.
    EXPECT_EQ(outcome, onFirst.outcome);
    EXPECT_EQ(Tree(dir / "PULLED"), onFirst.card);
    EXPECT_EQ(Tree(local), onFirst.local);
    EXPECT_EQ(Tree(dir / "CARD"), later);
    // A sync changes neither names nor bytes, so no tree can show that it hit the wrong folder.
    // The recorded inodes can.
    for (const auto& inode : recorder.synced)
        EXPECT_EQ(laterInodes.count(inode), 0u) << "the new folder was synced";
    // A replacement sees the paths as given (or their folders), not as they
    // are routed.
    for (const std::string& path : recorder.paths) {
        // A path passes when it lies below the temporary folder, or when it is the start of that
        // folder's own path, as with the folder itself or a parent. A path rewritten to go through
        // a descriptor, say below /proc/self/fd, would match neither.
        EXPECT_TRUE(path.rfind(dir.Path() + "/", 0) == 0 || dir.Path().rfind(path, 0) == 0) << path;
    }
    // The lock is still held here, but the path now leads to another folder. After the release the
    // same question gives true, because no held folder stands against the path any more.
    EXPECT_FALSE(GT::IsStillTheHeldFolder(folder + "/SMPL"));

    lock.Release();
    EXPECT_TRUE(GT::IsStillTheHeldFolder(folder + "/SMPL"));
    // The run above may have changed its local folder, so this one gets a fresh one, as the run on
    // LATER had.
    const std::string after = MakeLocal(dir / "after-local");
    EXPECT_EQ(c.run(folder, after), onLater.outcome);
    EXPECT_EQ(Tree(dir / "CARD"), onLater.card);
    EXPECT_EQ(Tree(after), onLater.local);
    // The second run has to leave the formerly held folder alone, just as the first left the new
    // one alone.
    EXPECT_EQ(Tree(dir / "PULLED"), onFirst.card);
}

// Each entry exercises one file helper, and its outcome is chosen so that the two cards give
// different text or trees wherever the call allows it. The single progress object is shared by all
// runs of the case that uses it.
TEST(HeldFolder, FileHelpersOnTheOldPathsReachTheHeldFolderAndAfterTheReleaseTheNewOne) {
    kdtest::CRecordingProgress progress;
    const CCase cases[] = {
        {"WriteFileAtomically",
         [](const std::string& f, const std::string&) {
             return Renamed(GT::WriteFileAtomically(f + "/SMPL/PAD_INFO.BIN", "new records"));
         }},
        {"CopyFileWithProgress onto the card",
         [&progress](const std::string& f, const std::string& l) {
             return Done(
                 GT::CopyFileWithProgress(l + "/source", f + "/SMPL/A0000002.WAV", &progress));
         }},
        {"CopyFileWithProgress from the card",
         [](const std::string& f, const std::string& l) {
             return Done(GT::CopyFileWithProgress(f + "/SMPL/A0000001.WAV", l + "/copy", nullptr));
         }},
        {"CopyFileTo on the card",
         [](const std::string& f, const std::string&) {
             return Done(GT::CopyFileTo(f + "/SMPL/A0000001.WAV", f + "/PTN/copy", false));
         }},
        {"RenameFileTracked in the folder",
         [](const std::string& f, const std::string&) {
             return Renamed(GT::RenameFileTracked(f + "/SMPL/A0000001.WAV", f + "/A0000003.WAV"));
         }},
        {"RenameFileTracked off the card",
         [](const std::string& f, const std::string& l) {
             return Renamed(GT::RenameFileTracked(f + "/SMPL/A0000001.WAV", l + "/moved"));
         }},
        {"RenameFileTracked onto a name only the new folder has",
         [](const std::string& f, const std::string&) {
             // LATER.BIN is free in the held folder but taken in the new one. If the check for the
             // name and the rename looked at different folders, the outcome or the trees would
             // differ from the run on FIRST.
             return Renamed(GT::RenameFileTracked(f + "/SMPL/staged", f + "/LATER.BIN"));
         }},
        {"ReplaceExistingFileTracked",
         [](const std::string& f, const std::string&) {
             return Renamed(
                 GT::ReplaceExistingFileTracked(f + "/SMPL/staged", f + "/SMPL/PAD_INFO.BIN"));
         }},
        {"RemoveFile",
         [](const std::string& f, const std::string&) {
             return Done(GT::RemoveFile(f + "/SMPL/A0000001.WAV"));
         }},
        {"CreateDirectories",
         [](const std::string& f, const std::string&) {
             // Two levels are missing, so the helper has to create NEW first and then DEEPER
             // inside it, both in the held folder.
             return Done(GT::CreateDirectories(f + "/SMPL/NEW/DEEPER", false));
         }},
        {"DeleteTree",
         [](const std::string& f, const std::string&) {
             return Done(GT::DeleteTree(f + "/PTN"));
         }},
        {"CopyTree onto the card",
         [](const std::string& f, const std::string& l) {
             return Done(GT::CopyTree(l + "/tree", f + "/PTN", false));
         }},
        {"CopyTree from the card",
         [](const std::string& f, const std::string& l) {
             return Done(GT::CopyTree(f + "/SMPL", l + "/tree", false));
         }},
        {"ListDirectory",
         [](const std::string& f, const std::string&) {
             std::vector<std::string> folders;
             std::vector<std::string> files;
             if (!GT::ListDirectory(f + "/SMPL", &folders, &files) ||
                 !GT::ListDirectory(f, &folders, &files))
                 return Done(false);
             // Names are returned rather than paths, since the cards lie at different places.
             // LATER.BIN and B0000001.WAV exist on the later card only, so a listing of the wrong
             // folder shows.
             return Relative(folders, f) + ";" + Relative(files, f);
         }},
        {"ReadFileContents",
         [](const std::string& f, const std::string&) {
             std::string bytes;
             return GT::ReadFileContents(f + "/SMPL/PAD_INFO.BIN", bytes) ? bytes : Done(false);
         }},
        {"GetFileSize",
         [](const std::string& f, const std::string&) {
             // The first card gives 5 and the later one 17. The starting value of -1 is no size a
             // file can have.
             std::int64_t size = -1;
             return GT::GetFileSize(f + "/SMPL/A0000001.WAV", &size) ? std::to_string(size)
                                                                     : Done(false);
         }},
        {"FileExists and DirectoryExists",
         [](const std::string& f, const std::string&) {
             // The pad B0000001.WAV is on the later card only and EMPTY is on both, so the held
             // folder gives "01" and the new one "11".
             return std::to_string(GT::FileExists(f + "/SMPL/B0000001.WAV")) +
                    std::to_string(GT::DirectoryExists(f + "/EMPTY"));
         }},
        {"SyncDirectory and SyncFile",
         [](const std::string& f, const std::string&) {
             // The outcome is "done" for either folder. What tells them apart is the check of the
             // recorded inodes in ExpectTheHeldFolderReached.
             return Done(GT::SyncDirectory(f + "/SMPL") && GT::SyncDirectory(f) &&
                         GT::SyncFile(f + "/SMPL/PAD_INFO.BIN"));
         }},
    };
    for (const CCase& c : cases)
        ExpectTheHeldFolderReached(c, false);
}

TEST(HeldFolder, EveryPathCallOfTheRealSystemCallsIsMadeRelativeToTheHeldFolder) {
    // The reference is taken before any recorder is in place, so the cases below call the real
    // system calls directly, even during the recorded run. Only ReadAll asks for the current ones
    // again, to read and close a descriptor.
    GT::ISystemCalls& calls = GT::SystemCalls();
    const auto status = [](int result) {
        return Done(result == 0);
    };
    // The status is passed by reference because the call that fills it stands in the same argument
    // list. The " link" suffix shows that a link itself was measured: "stat through a link" gives
    // "5" on the first card, where the link's own text would give "12 link".
    const auto size = [](int result, const struct stat& st) {
        return result == 0 ? std::to_string(st.st_size) + (S_ISLNK(st.st_mode) ? " link" : "")
                           : Done(false);
    };
    // The system lists a folder in no fixed order, so the names are sorted before they become part
    // of the outcome.
    const auto names = [](int result, std::vector<std::string> found) {
        std::sort(found.begin(), found.end());
        std::string text = Done(result == 0);
        for (const std::string& name : found)
            text += "," + name;
        return text;
    };
    using S = const std::string&;
    const CCase cases[] = {
        {"open, create",
         [&](S f, S) {
             // With O_EXCL the open fails if the name exists, so NEW.BIN is a name that neither
             // card has. A write of fewer than 3 bytes counts as a failure.
             const int fd = calls.Open(f + "/SMPL/NEW.BIN", O_WRONLY | O_CREAT | O_EXCL, 0644);
             const bool written = fd >= 0 && calls.Write(fd, "new", 3) == 3;
             return Done(written && calls.Close(fd) == 0);
         }},
        {"open, read",
         [&](S f, S) {
             return ReadAll(calls.Open(f + "/SMPL/PAD_INFO.BIN", 0, 0));
         }},
        {"open the folder, then a name inside it",
         [&](S f, S) {
             // Only the first open goes by the locked path. The name after it is resolved from the
             // descriptor, so it stays in whichever folder that open reached.
             const int folder = calls.Open(f, O_RDONLY | O_DIRECTORY, 0);
             const std::string bytes = ReadAll(calls.OpenAt(folder, "SMPL/A0000001.WAV", 0, 0));
             calls.Close(folder);
             return bytes;
         }},
        {"openat from the working folder",
         [&](S f, S) {
             // With AT_FDCWD the file is named by its path alone, as in a plain open, so this call
             // needs the routing that the case above gets from its descriptor.
             return ReadAll(calls.OpenAt(AT_FDCWD, f + "/SMPL/PAD_INFO.BIN", 0, 0));
         }},
        {"fstatat from the working folder",
         [&](S f, S) {
             struct stat st {};
             return size(calls.FstatAt(AT_FDCWD, f + "/SMPL/A0000001.WAV", &st, 0), st);
         }},
        {"rename without replacing",
         [&](S f, S) {
             return status(calls.Rename(f + "/SMPL/A0000001.WAV", f + "/A0000009.WAV", true));
         }},
        {"rename over a file, the paths written with '//'",
         [&](S f, S) {
             // Doubled slashes mean the same path to the system. One stands right after the locked
             // folder and one further down, so the folder has to be recognised and the rest of the
             // path passed on in either spelling.
             return status(calls.Rename(f + "//SMPL/staged", f + "/SMPL//PAD_INFO.BIN", false));
         }},
        {"rename off the card",
         [&](S f, S l) {
             // Only the source lies in the held folder; the target has to be taken by its path as
             // given. The next case has it the other way round.
             return status(calls.Rename(f + "/SMPL/A0000001.WAV", l + "/x", false));
         }},
        {"rename onto the card",
         [&](S f, S l) {
             return status(calls.Rename(l + "/source", f + "/PTN/y", true));
         }},
        {"link",
         [&](S f, S) {
             return status(calls.Link(f + "/SMPL/A0000001.WAV", f + "/PTN/linked"));
         }},
        {"lstat",
         [&](S f, S) {
             struct stat st {};
             return size(calls.Lstat(f + "/SMPL/A0000001.WAV", &st), st);
         }},
        {"stat through a link",
         [&](S f, S) {
             struct stat st {};
             return size(calls.Stat(f + "/SMPL/current", &st), st);
         }},
        {"unlink",
         [&](S f, S) {
             return status(calls.Unlink(f + "/SMPL/A0000001.WAV"));
         }},
        {"mkdir",
         [&](S f, S) {
             // The mode is part of the tree, so the routed call has to pass 0750 on as the plain
             // one does. The umask applies to both runs alike.
             return status(calls.MakeDirectory(f + "/NEW", 0750));
         }},
        {"rmdir",
         [&](S f, S) {
             // The system removes only an empty folder, which is what MakeCard creates EMPTY for.
             return status(calls.RemoveDirectory(f + "/EMPTY"));
         }},
        {"chmod",
         [&](S f, S) {
             return status(calls.Chmod(f + "/SMPL/A0000001.WAV", 0600));
         }},
        {"list the folder itself",
         [&](S f, S) {
             std::vector<std::string> found;
             return names(calls.ListFolder(f + "/", found), found);
         }},
        {"list",
         [&](S f, S) {
             std::vector<std::string> found;
             return names(calls.ListFolder(f + "/SMPL", found), found);
         }},
        {"symlink",
         [&](S f, S) {
             // The first argument is the text stored in the link, not a path to route. The tree
             // holds that text, so a rewritten one would show as a difference.
             return status(calls.Symlink("A0000001.WAV", f + "/SMPL/newlink"));
         }},
        {"readlink",
         [&](S f, S) {
             std::string target;
             return calls.ReadLink(f + "/SMPL/current", target) == 0 ? target : Done(false);
         }},
    };
    // These cards carry the link SMPL/current, which the stat and readlink cases need.
    for (const CCase& c : cases)
        ExpectTheHeldFolderReached(c, true);
}

// Two cards, each locked and then swapped, and a local folder.
TEST(HeldFolder, EachSideOfARenameGoesThroughItsOwnHeldFolderOrByItsPath) {
    CTempDir dir;
    const std::string one = dir / "ONE" + kFolder;
    const std::string two = dir / "TWO" + kFolder;
    const std::string local = MakeLocal(dir / "local");
    MakeCard(dir / "ONE", "one", false, false);
    MakeCard(dir / "TWO", "two", false, false);
    GT::CFolderLock lockOne;
    GT::CFolderLock lockTwo;
    // Both locks are taken before either card is moved, and both stay held to the end of the test,
    // so every call below has two held folders to choose from.
    ASSERT_TRUE(lockOne.TryLock(one));
    ASSERT_TRUE(lockTwo.TryLock(two));
    for (const char* card : {"ONE", "TWO"}) {
        // The division binds before the plus, so the target is the card's path with "-PULLED"
        // added: ONE becomes ONE-PULLED beside it.
        ASSERT_EQ(std::rename((dir / card).c_str(), (dir / card + "-PULLED").c_str()), 0);
        MakeCard(dir / card, "later", true, false);
    }
    const CTree laterOne = Tree(dir / "ONE");
    const CTree laterTwo = Tree(dir / "TWO");
    // The held folders are inspected by the paths they have now. These lie outside the locked
    // paths, so no routing takes part in the checks.
    const std::string heldOne = dir / "ONE-PULLED" + kFolder;
    const std::string heldTwo = dir / "TWO-PULLED" + kFolder;

    // The three renames cover held to held, held to local and local to held. The first also puts
    // FROM-ONE.WAV into the second held folder, which the refused rename further down depends on.
    EXPECT_EQ(GT::RenameFileTracked(one + "/SMPL/A0000001.WAV", two + "/SMPL/FROM-ONE.WAV"),
              GT::ERenamed::YES);
    EXPECT_EQ(GT::RenameFileTracked(two + "/SMPL/A0000001.WAV", local + "/from-two"),
              GT::ERenamed::YES);
    EXPECT_EQ(GT::RenameFileTracked(local + "/source", one + "/SMPL/FROM-LOCAL.WAV"),
              GT::ERenamed::YES);
    // An exclusive rename stays one: the name is taken in the held folder,
    // though not in the new one (where the file system has no exclusive
    // rename, the call is refused all the same).
    EXPECT_NE(GT::SystemCalls().Rename(one + "/SMPL/staged", two + "/SMPL/FROM-ONE.WAV", true), 0);

    EXPECT_EQ(ReadFile(heldTwo + "/SMPL/FROM-ONE.WAV"), "one");
    EXPECT_FALSE(kdtest::Exists(heldOne + "/SMPL/A0000001.WAV"));
    EXPECT_EQ(ReadFile(local + "/from-two"), "two");
    EXPECT_FALSE(kdtest::Exists(heldTwo + "/SMPL/A0000001.WAV"));
    EXPECT_EQ(ReadFile(heldOne + "/SMPL/FROM-LOCAL.WAV"), "local bytes");
    // The refused rename has to leave both sides as they were: staged is still here, and
    // FROM-ONE.WAV above still reads "one".
    EXPECT_EQ(ReadFile(heldOne + "/SMPL/staged"), "one staged records");
    EXPECT_EQ(Tree(dir / "ONE"), laterOne);
    EXPECT_EQ(Tree(dir / "TWO"), laterTwo);
}

TEST(HeldFolder, IsStillTheHeldFolderUntilAnotherFolderOrNothingIsAtItsPath) {
    CTempDir dir;
    MakeCard(dir / "CARD", "first", false, false);
    const std::string folder = dir / "CARD" + kFolder;
    // These are the held folder itself and names below it, two of them with extra slashes. The
    // first path of the other list only begins with the same text: KD-770MXX is a sibling, so
    // matching must go by whole names and not by characters.
    const std::string inside[] = {folder, folder + "/", folder + "/SMPL/PAD_INFO.BIN",
                                  folder + "//SMPL"};
    // Beside the folder, above it, elsewhere: no held folder decides.
    const std::string outside[] = {folder + "X/SMPL", dir / "CARD/TARVIK", dir / "elsewhere", ""};
    GT::CFolderLock lock;
    // A lock that holds nothing names nothing, so this is false, while IsStillTheHeldFolder gives
    // true for a path that no held folder covers.
    EXPECT_FALSE(lock.StillNamed());
    ASSERT_TRUE(lock.TryLock(folder));
    // Only the answers for the inside paths and for the lock follow the state of the path. The
    // outside paths give true at every step.
    const auto expect = [&](bool named) {
        for (const std::string& path : inside)
            EXPECT_EQ(GT::IsStillTheHeldFolder(path), named) << path;
        for (const std::string& path : outside)
            EXPECT_TRUE(GT::IsStillTheHeldFolder(path)) << path;
        EXPECT_EQ(lock.StillNamed(), named);
    };
    const auto move = [&](const char* from, const char* to) {
        ASSERT_EQ(std::rename((dir / from).c_str(), (dir / to).c_str()), 0);
    };
    // The steps build on one another and have to run in this order. After "moved back" the answer
    // is true again, so it comes from what is at the path now and not from a remembered move.
    const struct {
        const char* what;
        std::function<void()> change;
        bool named;
    } steps[] = {
        {"held", [] {}, true},
        {"moved away, nothing at the path", [&] { move("CARD", "PULLED"); }, false},
        {"moved back", [&] { move("PULLED", "CARD"); }, true},
        {"swapped",
         [&] {
             move("CARD", "PULLED");
             MakeCard(dir / "CARD", "later", true, false);
         },
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        expect(step.named);
    }
    // The path leads to the held folder, so a second lock on it is refused
    // until the first one goes; then it takes the new folder.
    GT::CFolderLock second;
    // Cleared so that the value checked below comes from this TryLock and not from an earlier
    // call.
    errno = 0;
    EXPECT_FALSE(second.TryLock(folder));
    EXPECT_EQ(errno, EWOULDBLOCK);
    lock.Release();
    for (const std::string& path : inside)
        EXPECT_TRUE(GT::IsStillTheHeldFolder(path)) << path;
    EXPECT_FALSE(lock.StillNamed());
    // With the first lock gone the same path leads to the new folder, which nobody has locked.
    // Reading "later only" through the helper confirms that calls now go there.
    ASSERT_TRUE(second.TryLock(folder));
    EXPECT_TRUE(second.StillNamed());
    EXPECT_TRUE(kdtest::Exists(folder + "/LATER.BIN"));
    std::string bytes;
    ASSERT_TRUE(GT::ReadFileContents(folder + "/LATER.BIN", bytes));
    EXPECT_EQ(bytes, "later only");
}

TEST(HeldFolder, RealPathNamesTheHeldFolderWhereItIsNowAndFailsWhenNoNameLeadsThere) {
    CTempDir dir;
    MakeCard(dir / "CARD", "first", false, false);
    const std::string folder = dir / "CARD" + kFolder;
    GT::CFolderLock lock;
    ASSERT_TRUE(lock.TryLock(folder));
    ASSERT_EQ(std::rename((dir / "CARD").c_str(), (dir / "PULLED").c_str()), 0);
    MakeCard(dir / "CARD", "later", true, false);
    // The temporary folder may itself be reached through a link, so its real path is the base for
    // the expected name. With a null second argument realpath allocates the result, which has to
    // be freed.
    char* base = ::realpath(dir.Path().c_str(), nullptr);
    ASSERT_NE(base, nullptr);
    const std::string held = std::string(base) + "/PULLED" + kFolder;
    std::free(base);

    GT::ISystemCalls& calls = GT::SystemCalls();
    std::string resolved;
    ASSERT_EQ(calls.RealPath(folder, resolved), 0);
    EXPECT_EQ(resolved, held);
    // The part below the held folder is resolved too: the "..", the repeated SMPL and the doubled
    // slash all disappear from the result.
    ASSERT_EQ(calls.RealPath(folder + "/SMPL/../SMPL//PAD_INFO.BIN", resolved), 0);
    EXPECT_EQ(resolved, held + "/SMPL/PAD_INFO.BIN");
    errno = 0;
    EXPECT_NE(calls.RealPath(folder + "/LATER.BIN", resolved), 0);  // the new folder's only
    EXPECT_EQ(errno, ENOENT);

    // The held folder removed: the system names it "<path> (deleted)", which
    // here is another folder's name.
    fs::remove_all(dir / "PULLED");
    fs::create_directories(dir / "PULLED" + kFolder + " (deleted)/SMPL");
    // A failed call has to leave the caller's string alone, and this value shows whether it did.
    // The folder has lost its name but still exists, since the lock keeps it open.
    resolved = "unchanged";
    errno = 0;
    EXPECT_NE(calls.RealPath(folder, resolved), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(resolved, "unchanged");
}

// The card pulled: its file system lazily unmounted, still open through the
// lock, and another card mounted at the same path.
TEST(HeldFolder, APulledCardIsWrittenAndMeasuredThroughItsHeldFolderAndNoPathNamesIt) {
    CTempDir dir;
    const std::string card = dir / "CARD";
    const std::string folder = card + kFolder;
    // The two file systems differ in size, 1 MiB here and 8 MiB for the later one, so the free
    // space alone tells which of them was measured.
    CScopedTmpfs first(card, 1u << 20);
    KD_REQUIRE_TMPFS(first);
    MakeCard(card, "first", false, false);
    GT::CFolderLock lock;
    ASSERT_TRUE(lock.TryLock(folder));
    // A plain unmount would be refused as busy while the lock has a folder open. MNT_DETACH takes
    // the file system off the path at once and keeps it alive until its last open descriptor is
    // closed.
    ASSERT_EQ(::umount2(card.c_str(), MNT_DETACH), 0);
    CScopedTmpfs later(card, 8u << 20);
    ASSERT_TRUE(later.Mounted());
    MakeCard(card, "later", true, false);
    const CTree laterTree = Tree(card);

    std::uint64_t free = 0;
    ASSERT_TRUE(GT::GetFreeDiskSpace(folder + "/SMPL", free));
    // An empty 8 MiB file system would report far more, so a value of at most 1 MiB can only come
    // from the first card.
    EXPECT_LE(free, 1u << 20);
    EXPECT_EQ(GT::WriteFileAtomically(folder + "/SMPL/PAD_INFO.BIN", "new records"),
              GT::ERenamed::YES);
    std::string bytes;
    ASSERT_TRUE(GT::ReadFileContents(folder + "/SMPL/PAD_INFO.BIN", bytes));
    EXPECT_EQ(bytes, "new records");
    std::string resolved;
    // The detached file system is no longer reachable from any path, so there is no name to give,
    // although reads and writes through the held folder still work.
    EXPECT_NE(GT::SystemCalls().RealPath(folder + "/SMPL", resolved), 0) << resolved;
    EXPECT_FALSE(GT::IsStillTheHeldFolder(folder));
    EXPECT_EQ(Tree(card), laterTree);

    lock.Release();
    ASSERT_TRUE(GT::GetFreeDiskSpace(folder + "/SMPL", free));
    // The same question now reaches the later card, whose free space is above what the first card
    // could hold in all.
    EXPECT_GT(free, 1u << 20);
    ASSERT_TRUE(GT::ReadFileContents(folder + "/SMPL/PAD_INFO.BIN", bytes));
    EXPECT_EQ(bytes, "later records");
}

// Writers on the swapped card's paths and on local files, while locks on
// other folders come and go: the card's writes all reach the held folder.
TEST(HeldFolder, CallsFromOtherThreadsReachTheHeldFolderWhileOtherLocksComeAndGo) {
    CTempDir dir;
    MakeCard(dir / "CARD", "first", false, false);
    fs::create_directories(dir / "OTHER");
    fs::create_directories(dir / "local");
    const std::string folder = dir / "CARD" + kFolder;
    GT::CFolderLock lock;
    ASSERT_TRUE(lock.TryLock(folder));
    ASSERT_EQ(std::rename((dir / "CARD").c_str(), (dir / "PULLED").c_str()), 0);
    MakeCard(dir / "CARD", "later", true, false);
    const CTree later = Tree(dir / "CARD");

    constexpr int kWriters = 4;
    constexpr int kFiles = 25;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread churn([&] {
        // Each turn makes a new lock that goes at the end of the braces; if it stayed, the next
        // TryLock on OTHER would be refused. The name x need not exist, since the question is
        // about the held folder above it.
        while (!stop.load()) {
            GT::CFolderLock other;
            if (!other.TryLock(dir / "OTHER") || !GT::IsStillTheHeldFolder(dir / "OTHER/x"))
                ++failures;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kFiles; ++i) {
                // The writer's number and the file's number make the name unique, from "0-0" to
                // "3-24", so no two threads write the same file. The name is also the content, so
                // a mix-up between files shows when they are read back.
                const std::string name = std::to_string(w) + "-" + std::to_string(i);
                if (GT::WriteFileAtomically(folder + "/SMPL/" + name, name) != GT::ERenamed::YES ||
                    GT::WriteFileAtomically(dir / "local/" + name, name) != GT::ERenamed::YES)
                    ++failures;
            }
        });
    }
    // The writers are joined before stop is set, so that locks can come and go for as long as
    // anything is being written.
    for (std::thread& writer : writers)
        writer.join();
    stop = true;
    churn.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Tree(dir / "CARD"), later);
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = std::to_string(w) + "-" + std::to_string(i);
            // All 100 files are looked for under PULLED, by a path that no lock covers, so each
            // has to be in the held folder itself with its own bytes.
            EXPECT_EQ(ReadFile(dir / "PULLED" + kFolder + "/SMPL/" + name), name);
        }
    }
}

}  // namespace
