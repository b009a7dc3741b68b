/*
 * Checks deleting, copying and moving of whole trees against real files in temporary folders. A
 * test typically builds a tree, takes a Snapshot of it, runs the operation and compares the result
 * with that snapshot, so missing, changed and left-over entries all show. Refusals are checked
 * twice over: by the false result and by the data still being there. Tests that need a mount point
 * or a second file system mount a small tmpfs and pass it to KD_REQUIRE_TMPFS before using it.
 * Write failures come either from CFaultyCalls, installed for one scope, or from a tmpfs too small
 * for the tree.
 */
#include "toolkit/ShellFile.h"
#include "toolkit/FileSystem.h"

#include "filesystem_support.h"
#include "toolkit/tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

using kdtest::CFaultyCalls;
using kdtest::CScopedTmpfs;
using kdtest::CTempDir;
using kdtest::Exists;
using kdtest::ReadFile;
using kdtest::Snapshot;
using kdtest::WriteFile;

namespace {

// A small card-like tree: folders, files, an empty folder and a link.
void MakeTree(const std::string& root) {
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/SMPL").c_str(), 0755);
    ::mkdir((root + "/SMPL/empty").c_str(), 0755);
    ::mkdir((root + "/PTN").c_str(), 0755);
    // At 70000 bytes this file alone exceeds the 65536 bytes of the smallest tmpfs used below,
    // which is what makes the copy there run out of space.
    WriteFile(root + "/SMPL/A0000001.WAV", kdtest::PatternBytes(70000, 3));
    WriteFile(root + "/SMPL/PAD_INFO.BIN", std::string(3840, '\x11'));
    WriteFile(root + "/PTN/PTN00001.BIN", "pattern");
    ::symlink("SMPL/A0000001.WAV", (root + "/alias").c_str());
}

}  // namespace

// The link to a second temporary folder is the trap: a delete that followed it would remove
// "precious" as well. The path is given with a trailing slash, which must not change the outcome.
// A path that does not exist counts as a failure, not as already deleted.
TEST(DeleteTree, RemovesAFolderTreeOrAFileWithoutFollowingLinks) {
    CTempDir dir;
    CTempDir outside;
    MakeTree(dir / "tree");
    WriteFile(outside / "precious", "p");
    ::symlink(outside.Path().c_str(), (dir / "tree/SMPL/out").c_str());

    EXPECT_TRUE(GT::DeleteTree(dir / "tree/"));
    EXPECT_FALSE(Exists(dir / "tree"));
    EXPECT_EQ(ReadFile(outside / "precious"), "p");

    WriteFile(dir / "file", "f");
    EXPECT_TRUE(GT::DeleteTree(dir / "file"));
    EXPECT_FALSE(Exists(dir / "file"));
    EXPECT_FALSE(GT::DeleteTree(dir / "missing"));
}

// The refusals must come from the path or the mount itself, so each is followed by a look at the
// files that a wrong delete would have taken.
TEST(DeleteTree, RefusesTheRootEmptyPathsAndMountPoints) {
    EXPECT_FALSE(GT::DeleteTree(""));
    EXPECT_FALSE(GT::DeleteTree("/"));
    EXPECT_FALSE(GT::DeleteTree("//"));

    CTempDir dir;
    ::mkdir((dir / "holder").c_str(), 0755);
    // An ordinary file next to the mount point; it would be the first loss if the tree were
    // deleted up to the mount and only then refused.
    WriteFile(dir / "holder/beside", "b");
    // Declared after dir and so destroyed before it, which means the mount object is gone by the
    // time dir removes its folder.
    CScopedTmpfs card(dir / "holder/card", 1024 * 1024);
    KD_REQUIRE_TMPFS(card);
    WriteFile(card.Path() + "/on-card", "c");

    EXPECT_FALSE(GT::DeleteTree(card.Path()));
    EXPECT_FALSE(GT::DeleteTree(card.Path() + "/"));
    EXPECT_EQ(ReadFile(card.Path() + "/on-card"), "c");
    // A tree that holds a mounted file system is refused before anything goes.
    EXPECT_FALSE(GT::DeleteTree(dir / "holder"));
    EXPECT_EQ(ReadFile(dir / "holder/beside"), "b");
    EXPECT_EQ(ReadFile(card.Path() + "/on-card"), "c");
    // Inside the mounted file system everything is ordinary.
    EXPECT_TRUE(GT::DeleteTree(card.Path() + "/on-card"));
}

// The destination starts with one file the source lacks and one with other contents. Merging into
// it would leave STALE.WAV behind and the snapshots would differ, so the old tree has to be
// replaced as a whole.
TEST(CopyTree, ReplacesAStaleDestinationByExactlyTheSourceTree) {
    CTempDir dir;
    MakeTree(dir / "source");
    ::mkdir((dir / "dest").c_str(), 0755);
    ::mkdir((dir / "dest/SMPL").c_str(), 0755);
    WriteFile(dir / "dest/SMPL/STALE.WAV", "old");
    WriteFile(dir / "dest/SMPL/PAD_INFO.BIN", "old info");

    ASSERT_TRUE(GT::CopyTree(dir / "source", dir / "dest/", false));
    EXPECT_EQ(Snapshot(dir / "dest"), Snapshot(dir / "source"));
    EXPECT_EQ(Snapshot(dir / "dest").count("alias"), 1u);  // copied as a link
    // The recorded value is the link's own text, still relative, so the copied link points into
    // the copy and not back to the source.
    EXPECT_EQ(Snapshot(dir / "dest")["alias"], "L:SMPL/A0000001.WAV");

    // The same copy into a path that does not exist yet.
    ASSERT_TRUE(GT::CopyTree(dir / "source", dir / "fresh", false));
    EXPECT_EQ(Snapshot(dir / "fresh"), Snapshot(dir / "source"));
}

// The source holds a file of mode 0444 inside a folder of mode 0555. For an ordinary user the file
// can only be created while the new folder is still writable, so a copy that keeps modes must set
// the folder's mode after filling it.
TEST(CopyTree, MakesTheCopyWritableWhenAsked) {
    CTempDir dir;
    MakeTree(dir / "source");
    ::chmod((dir / "source/PTN/PTN00001.BIN").c_str(), 0444);
    ::chmod((dir / "source/PTN").c_str(), 0555);
    ASSERT_TRUE(GT::CopyTree(dir / "source", dir / "plain", false));
    struct stat st {};
    ::stat((dir / "plain/PTN/PTN00001.BIN").c_str(), &st);
    // 0200 is the owner's write bit: 0444 & 0200 is 0, so the plain copy has kept the file
    // read-only.
    EXPECT_EQ(st.st_mode & 0200, 0u);
    ASSERT_TRUE(GT::CopyTree(dir / "source", dir / "writable", true));
    ::stat((dir / "writable/PTN/PTN00001.BIN").c_str(), &st);
    EXPECT_NE(st.st_mode & 0200, 0u);
    ::stat((dir / "writable/PTN").c_str(), &st);
    // Folders need the bit too, since without it an ordinary user could not add or remove entries
    // in the copy.
    EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST(CopyTree, RefusesDestinationsThatWouldCostDataAndKeepsThemIntact) {
    CTempDir dir;
    MakeTree(dir / "source");
    MakeTree(dir / "keep");
    // Both snapshots are taken before the refused calls, so one comparison at the end covers all
    // of them.
    const auto source = Snapshot(dir / "source");
    const auto keep = Snapshot(dir / "keep");

    EXPECT_FALSE(GT::CopyTree(dir / "source", "", false));
    EXPECT_FALSE(GT::CopyTree(dir / "source", "/", false));
    // A destination inside the source would make the copy part of what is being copied.
    EXPECT_FALSE(GT::CopyTree(dir / "source", dir / "source/SMPL/inside", false));
    EXPECT_FALSE(
        GT::CopyTree(dir / "source/SMPL", dir / "source", false));  // would delete the source
    EXPECT_FALSE(GT::CopyTree(dir / "source", dir / "source", false));
    EXPECT_FALSE(
        GT::CopyTree(dir / "missing", dir / "keep", false));  // nothing to copy: keep the old tree
    EXPECT_EQ(Snapshot(dir / "source"), source);
    EXPECT_EQ(Snapshot(dir / "keep"), keep);

    CScopedTmpfs card(dir / "card", 1024 * 1024);
    KD_REQUIRE_TMPFS(card);
    WriteFile(card.Path() + "/on-card", "c");
    // The mount point itself cannot be replaced as a destination, but a new folder below it can,
    // as the next copy shows.
    EXPECT_FALSE(GT::CopyTree(dir / "source", card.Path(), false));
    EXPECT_EQ(ReadFile(card.Path() + "/on-card"), "c");
    EXPECT_TRUE(GT::CopyTree(dir / "source", card.Path() + "/copy", false));
    EXPECT_EQ(Snapshot(card.Path() + "/copy"), source);
}

// Covers the same rule with an injected write failure and with a file system that is really full:
// a half-made copy must not stay behind, where it could pass for a complete one.
TEST(CopyTree, AFailedCopyLeavesNoDestination) {
    CTempDir dir;
    MakeTree(dir / "source");
    {
        CFaultyCalls faults;
        faults.m_writesLeft = 1;  // the second file meets a full disk
        // Declared after faults and so destroyed first; the replaced calls end with this block,
        // before the checks below.
        GT::CScopedSystemCalls use(faults);
        EXPECT_FALSE(GT::CopyTree(dir / "source", dir / "dest", false));
    }
    EXPECT_FALSE(Exists(dir / "dest"));

    CScopedTmpfs tiny(dir / "tiny", 64 * 1024);
    KD_REQUIRE_TMPFS(tiny);
    // The tmpfs has 64 * 1024 = 65536 bytes, fewer than the 70000 of the first sound file, so this
    // copy cannot fit.
    EXPECT_FALSE(GT::CopyTree(dir / "source", tiny.Path() + "/dest", false));
    EXPECT_FALSE(Exists(tiny.Path() + "/dest"));
}

TEST(FileOperation, MovesCopiesAndDeletesListsOfItems) {
    CTempDir dir;
    MakeTree(dir / "a");
    WriteFile(dir / "f1", "1");
    WriteFile(dir / "f2", "2");
    // Taken before the move, because afterwards the source is gone and there is nothing left to
    // compare with.
    const auto tree = Snapshot(dir / "a");

    // The lists are matched by position: a goes to moved and f1 to g1.
    GT::CFileOperation move({dir / "a", dir / "f1"}, {dir / "moved", dir / "g1"}, "Moving");
    EXPECT_EQ(move.GetTitle(), "Moving");
    ASSERT_TRUE(move.Execute(GT::CFileOperation::FO_MOVE));
    EXPECT_FALSE(Exists(dir / "a"));
    EXPECT_EQ(Snapshot(dir / "moved"), tree);
    EXPECT_EQ(ReadFile(dir / "g1"), "1");

    // A move never replaces what is there.
    EXPECT_FALSE(
        GT::CFileOperation({dir / "f2"}, {dir / "g1"}, "").Execute(GT::CFileOperation::FO_MOVE));
    EXPECT_EQ(ReadFile(dir / "g1"), "1");
    EXPECT_EQ(ReadFile(dir / "f2"), "2");

    // Malformed requests fail: a copy with no destination for its source, a delete with empty
    // lists, and an operation code that is not accepted.
    EXPECT_FALSE(GT::CFileOperation({dir / "f2"}, {}, "").Execute(GT::CFileOperation::FO_COPY));
    EXPECT_FALSE(GT::CFileOperation({}, {}, "").Execute(GT::CFileOperation::FO_DELETE));
    EXPECT_FALSE(GT::CFileOperation({dir / "f2"}, {dir / "x"}, "").Execute(7));

    GT::CFileOperation copy({dir / "f2"}, {dir / "copy"}, "");
    ASSERT_TRUE(copy.Execute(GT::CFileOperation::FO_COPY));
    // Changing the source between two runs of the same object shows that Execute reads the file
    // anew each time.
    WriteFile(dir / "f2", "changed");
    ASSERT_TRUE(copy.Execute(GT::CFileOperation::FO_COPY));  // runs again, replacing the file
    EXPECT_EQ(ReadFile(dir / "copy"), "changed");

    // Deleting takes no destinations, so the second list stays empty.
    GT::CFileOperation remove({dir / "moved", dir / "g1", dir / "copy"}, {}, "");
    ASSERT_TRUE(remove.Execute(GT::CFileOperation::FO_DELETE));
    EXPECT_FALSE(Exists(dir / "moved") || Exists(dir / "g1") || Exists(dir / "copy"));
    // The acceptable item stands first on purpose. If items were checked one at a time, f2 would
    // be gone before "/" was refused.
    EXPECT_FALSE(
        GT::CFileOperation({dir / "f2", "/"}, {}, "").Execute(GT::CFileOperation::FO_DELETE));
    EXPECT_TRUE(Exists(dir / "f2"));  // refused as a whole
}

// A rename cannot cross file systems, so this move has to copy the tree and then delete the
// source. The 4 MiB tmpfs easily holds the tree's 73847 bytes of file contents, and the snapshot
// shows that the link and the empty folder survive too.
TEST(FileOperation, MovesATreeAcrossFileSystems) {
    CTempDir dir;
    CScopedTmpfs other(dir / "other", 4 * 1024 * 1024);
    KD_REQUIRE_TMPFS(other);
    MakeTree(dir / "a");
    const auto tree = Snapshot(dir / "a");
    ASSERT_TRUE(GT::CFileOperation({dir / "a"}, {other.Path() + "/a"}, "")
                    .Execute(GT::CFileOperation::FO_MOVE));
    EXPECT_FALSE(Exists(dir / "a"));
    EXPECT_EQ(Snapshot(other.Path() + "/a"), tree);
}
