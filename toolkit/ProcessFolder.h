// Each process's own working folder inside the private temporary folder, and
// the removal of the folders that ended processes left behind.
//
// GT::GetTemporaryDirectory() (Path.h) is a folder "proc-XXXXXX" made with
// mkdtemp inside the private folder $TMPDIR/kd770mx-<uid>, so that two
// processes of one user with one TMPDIR never share the fixed names the card
// operations use there. It is made on first use, one for each private folder
// the process has used (TMPDIR may change within a test process). The process
// holds an flock on an open descriptor of it for its whole life, and removes
// it when the process ends normally (exit or a return from main, through a
// static owner). A folder whose lock can be taken therefore belongs to a
// process that has ended, however it ended.
#pragma once

namespace GT {

// The name of every process's folder: this prefix and mkdtemp's six
// characters.
extern const char* const kProcessFolderPrefix;  // "proc-"

// Removes, inside the private temporary folder that TMPDIR names now, the
// folders of processes that have ended, with whatever they hold (staging
// files of a killed write, a working card). Nothing else goes: no entry of
// another name, no link (nor what it points to), no folder whose lock a
// running process holds. Results are ignored: what stays is only a leftover.
void RemoveEndedProcessFolders();

}  // namespace GT
