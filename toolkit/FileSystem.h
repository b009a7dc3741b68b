// File and folder helpers: queries, single-file copies with progress and
// cancellation, renames and replacements, folder creation and removal,
// folder listings, free space and making copies writable.
//
// Every helper reports failure by its result and never throws or shows a
// message. Files and folders are reached through GT::SystemCalls() (Seams.h),
// so tests can make any write, sync, rename or removal fail.
//
// Durability: a helper that writes or moves a file syncs the file under its
// final name and the folder that holds it before it reports success (FAT
// writes a renamed file's new folder entry only when the file itself is
// written back). Files in the private temporary folder are scratch copies that
// a crash may lose: they are never synced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/MountTable.h"

namespace GT {

class IProgress;

// Queries -----------------------------------------------------------------

// True when the path is well formed, exists (links followed) and is not a folder.
[[nodiscard]] bool FileExists(const std::string& path);
// True when the path is well formed and names an existing folder (links followed).
[[nodiscard]] bool DirectoryExists(const std::string& path);
// True when nothing exists at the path, or an existing entry that is neither a
// folder nor read-only (its owner lacks write permission).
[[nodiscard]] bool IsOverwritableFile(const std::string& path);
// True when the folder's file system is mounted read-only (a card whose
// write-protect switch is set) or the folder's owner lacks write permission.
[[nodiscard]] bool IsReadOnlyFolder(const std::string& path);
// True when nothing is at the path (ENOENT: an unmounted card's folder), or
// the path's file system answers as one whose device has gone (ENOTCONN: its
// FUSE server has ended; ENODEV; EIO).
[[nodiscard]] bool IsGoneFolder(const std::string& path);
// True when the entry at the path is a regular file itself: a symbolic link
// is not one, whatever it leads to.
[[nodiscard]] bool IsPlainFile(const std::string& path);
// The length of a regular file (links followed); false for anything else,
// including folders, devices and pipes, and when it cannot be measured.
[[nodiscard]] bool GetFileSize(const std::string& path, std::int64_t* size);
// Bytes available to unprivileged users on the file system of the path:
// statvfs of the deepest existing ancestor, f_bavail * f_frsize. `free` is
// written only when true is returned.
[[nodiscard]] bool GetFreeDiskSpace(const std::string& path, std::uint64_t& free);
// The file system's allocation unit (statvfs f_bsize, the cluster size of a
// FAT or exFAT card): what one file takes at least, and the step its size
// grows in. `unit` is written only when true is returned.
[[nodiscard]] bool GetAllocationUnit(const std::string& path, std::uint64_t& unit);
// Bytes rounded up to whole allocation units (a unit of 0 counts as 1).
std::uint64_t RoundUpToAllocationUnit(std::uint64_t bytes, std::uint64_t unit);
// Total bytes (f_blocks * f_frsize) and available bytes of the file system of
// the path; either output may be null.
[[nodiscard]] bool GetDiskSpace(const std::string& path, std::uint64_t* total, std::uint64_t* free);
// Appends the paths (folder + '/' + name) of the folder's child folders and
// other children, hidden ones (names starting with '.') excluded, in byte
// order of their names. A symbolic link counts as a file, never as a folder,
// so walks over the lists never follow links. Outputs may be null. False when
// the folder cannot be listed.
[[nodiscard]] bool ListDirectory(const std::string& path, std::vector<std::string>* directories,
                                 std::vector<std::string>* files);

// Whole files ---------------------------------------------------------------

// Reads a regular file whole (links followed); false for anything else,
// including folders, devices and pipes, which are never waited on, and when
// a read fails.
[[nodiscard]] bool ReadFileContents(const std::string& path, std::string& contents);
// The same for at most `limit` bytes from the start of the file.
[[nodiscard]] bool ReadFileStart(const std::string& path, std::size_t limit, std::string& contents);

// Mounted file systems --------------------------------------------------------

// One entry of a mount table: the device ("major:minor"), the mount point
// and the file-system type.
using CMount = platform::CMountEntry;
// The mount table of this process, in table order.
std::vector<CMount> ListMounts();
// The entries of a mount table's text (the layout of /proc/self/mountinfo).
std::vector<CMount> ParseMountTable(const std::string& text);
// Whether the block device ("major:minor"), or the disk that holds the
// partition, is marked removable.
[[nodiscard]] bool IsRemovableDevice(const std::string& device);

// Changes -----------------------------------------------------------------

// What a rename left on the disk, for callers that must undo or complete it.
enum class ERenamed {
    NO,        // nothing changed: the source still has its name (errno tells why)
    UNSYNCED,  // the new name took effect, but it is not known to be on the disk
    YES,       // in place, the entry under its new name and the folders synced
};

// What WriteFileAtomically writes first: the path + kStagingSuffix + the
// process id, beside the file. A file of that name is never the only copy of
// anything: whoever finds one left by a crash may remove it.
extern const char* const kStagingSuffix;  // ".kd-save-"
std::string StagingPath(const std::string& path);
// Writes a file whole or not at all. The bytes go to the staging file
// (StagingPath; one left by an earlier run is removed first), which is synced
// and closed, each step checked, and then renamed over the path; then the
// file under its name and its folder are synced (FAT writes a renamed file's
// new folder entry only when the file itself is written back). Only a regular
// file is replaced: a folder, device or link at the path is left alone, and
// so is a path that cannot be looked up (only ENOENT counts as missing). A
// replaced file keeps its permission bits; a new one gets `mode` (less the
// umask). NO: nothing changed, the old file (if any) is whole and no staging
// file is left; UNSYNCED: the new file has the name but is not known to be on
// the disk.
[[nodiscard]] ERenamed WriteFileAtomically(const std::string& path, const std::string& bytes,
                                           unsigned mode = 0666);
// Creates a file that must not exist yet and writes the bytes into it under
// its own name; the file and its folder are synced before true is returned.
// A failure removes the file again (errno kept); cut off meanwhile, a prefix
// of the bytes may stay under the name.
[[nodiscard]] bool WriteNewFile(const std::string& path, const std::string& bytes);
// Writes the bytes over the start of an existing regular file where it lies
// (no new file, so no space is needed), then syncs it; with `endAfter` the
// file ends after them (what lay past them goes), else it keeps its length.
// NO: nothing was written; UNSYNCED: the file changed, not known to be on
// the disk.
[[nodiscard]] ERenamed OverwriteFileInPlace(const std::string& path, const std::string& bytes,
                                            bool endAfter = false);

// Removes one file (or symbolic link); never a folder.
[[nodiscard]] bool RemoveFile(const std::string& path);
// Renames or moves one file or folder; fails when the destination exists.
// Where the file system has no exclusive rename (FAT, exFAT) a plain rename
// is made once the destination is seen to be free, a name that differs only
// in case included. Across file systems a regular file is copied and the
// original removed. True only for ERenamed::YES.
[[nodiscard]] bool RenameFile(const std::string& from, const std::string& to);
// The same, telling a rename that failed from one that took effect but could
// not be synced (or whose call reported an error after it took effect).
[[nodiscard]] ERenamed RenameFileTracked(const std::string& from, const std::string& to);
// True when both names lead to one file (one device and inode), as a link
// does. Two entries of a FAT card that a cut rename left on the same clusters
// are not one file by this test: removing either would free the other's.
[[nodiscard]] bool IsSameFile(const std::string& a, const std::string& b);
// True when a rename from -> to whose call failed took effect all the same:
// the source name is gone and the target is there. errno is kept.
[[nodiscard]] bool RenameTookEffect(const std::string& from, const std::string& to);
// Copies one regular file, overwriting the destination; then, when asked,
// gives the copy owner write permission (that result is ignored).
[[nodiscard]] bool CopyFileTo(const std::string& source, const std::string& destination,
                              bool makeWritable);
// The same; with syncFolder false the copy is synced but its folder is not,
// for a batch of copies into one folder that the caller syncs once after.
[[nodiscard]] bool CopyFileTo(const std::string& source, const std::string& destination,
                              bool makeWritable, bool syncFolder);
// Copies one regular file, overwriting the destination, in 1 MiB chunks:
// SetRange(1000) and SetPos(0) first, then after every chunk SetPos(fraction
// copied * 1000) and a cancellation query; an empty file reports 1000. A
// cancelled or failed copy removes the destination and returns false. The
// progress may be null; it is neither begun nor ended here.
[[nodiscard]] bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                                        IProgress* progress);
// Renames the replacement to the target when no file is there, else replaces
// the target atomically by the replacement (the replacement's name is gone
// afterwards); across file systems by copy and removal.
[[nodiscard]] bool ReplaceExistingFile(const std::string& replacement, const std::string& target);
// The same, telling what it left on the disk; true above is ERenamed::YES.
[[nodiscard]] ERenamed ReplaceExistingFileTracked(const std::string& replacement,
                                                  const std::string& target);
// Creates every missing folder of the path; false when one cannot be created
// or a part of the path is not a folder. Then, when asked, makes the path
// writable (that result is ignored).
[[nodiscard]] bool CreateDirectories(const std::string& path, bool makeWritable);
// Deletes a file or a folder with everything below it; folders that their
// owner cannot write are given owner write permission first. Symbolic links are
// removed, never followed; an empty path, the root and mount points are
// refused, and so is a tree that holds another file system.
[[nodiscard]] bool DeleteTree(const std::string& path);
// Replaces the destination folder by a copy of the source tree (links copied
// as links); when asked, makes the copy writable (result ignored). Refused
// when the destination is empty, the root or a mount point, or when one of
// the two folders lies inside the other. A failed copy leaves no destination.
[[nodiscard]] bool CopyTree(const std::string& source, const std::string& destination,
                            bool makeWritable);
// ClearReadOnlyRecursive, then GrantEveryoneFullAccess; both run; true when both do.
[[nodiscard]] bool MakeWritable(const std::string& path);
// Gives the owner write permission (u+w, nothing for anybody else) on the
// file, or on the folder and everything below it. Links are left alone. False
// when the path does not exist or any entry could not be changed.
[[nodiscard]] bool ClearReadOnlyRecursive(const std::string& path);
// Access lists are not widened on this system: never make files writable for
// other users. Always true.
[[nodiscard]] bool GrantEveryoneFullAccess(const std::string& path);
// Syncs a folder, so that names created, renamed or removed in it are on the
// disk. File systems that cannot sync a folder count as synced.
[[nodiscard]] bool SyncDirectory(const std::string& folder);
// Syncs a file or folder under this name: its data and its own entry.
[[nodiscard]] bool SyncFile(const std::string& path);
// True for paths inside the private temporary folder (GT::GetTemporaryDirectory),
// which the helpers never sync.
[[nodiscard]] bool IsScratchPath(const std::string& path);

}  // namespace GT
