#!/usr/bin/env python3
"""Fails when the source tree breaks its layering.

Layers, lowest first; a file may include headers of its own layer and of lower
ones only (a folder's tests/ belong to the folder's layer):

  platform/posix <- toolkit <- sound <- ui/core <- card <- ui, platform's Qt part <- app

Nothing below ui includes a Qt header or the Qt part of platform (any folder of
platform/ other than posix/).

The card library (card/*.cpp, card/*.h; its tests may build fixtures as they
like) reaches the system only through the toolkit: no POSIX header, no
global-scope system call (::open, ::write, ::fsync, ::rename, ::stat, ...), no
POSIX flags or file-status macros, no "/proc" or "/sys" path. KNOWN_CARD_CALLS
lists what is still there today; an entry that no longer matches fails too, so
the list only shrinks.

Usage: check-layering.py [source folder]   (default: the folder above scripts/)
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hh", ".hpp", ".inl", ".ipp")
SKIPPED_TOP = {".git", ".ci", "scripts", "cmake"}

LAYER_NAMES = ["platform/posix", "toolkit", "sound", "ui/core", "card",
               "ui and platform's Qt part", "app"]
QT_FREE_BELOW = 5  # layers under this index never see Qt

# Findings in card/ that the move into the platform layer will remove.
# Each entry: file -> findings (as printed by this script) it may still have.
KNOWN_CARD_CALLS = {
    "card/Drives.cpp": {'"/proc" path', '"/sys" path'},
    "card/Model.cpp": {"<fcntl.h>", "<sys/stat.h>", "<unistd.h>", "::stat", "::lstat",
                       "::getpid", "O_* flag", "S_IS* macro", "struct stat"},
    "card/PatternFile.cpp": {"<fcntl.h>", "<sys/stat.h>", "::stat", "O_* flag", "struct stat",
                             "mode_t"},
}

POSIX_HEADERS = re.compile(
    r"^(unistd|fcntl|dirent|mntent|pthread|poll|spawn|libgen|pwd|grp|dlfcn|sched|semaphore"
    r"|termios|syslog|utime|wordexp|glob|fnmatch|ftw|fts|aio|netdb|sys/.*|linux/.*|arpa/.*"
    r"|netinet/.*)\.h$")
SYSTEM_CALLS = (
    "open openat creat close read write pread pwrite readv writev lseek fsync fdatasync sync "
    "syncfs rename renameat renameat2 link linkat symlink readlink unlink unlinkat mkdir "
    "mkdirat rmdir stat lstat fstat fstatat statx statvfs fstatvfs access faccessat chmod "
    "fchmod chown fchown truncate ftruncate fallocate posix_fallocate opendir fdopendir readdir "
    "closedir dup dup2 dup3 pipe pipe2 fork vfork execv execve execvp waitpid kill ioctl mmap "
    "munmap mkstemp mkdtemp mount umount getpid getuid geteuid getgid sysconf flock fcntl "
    "setmntent getmntent endmntent realpath utimensat futimens popen pclose system").split()
SYSTEM_CALL = re.compile(r"(?<![\w:>])::(" + "|".join(SYSTEM_CALLS) + r")\s*\(")
POSIX_NAMES = [
    (re.compile(r"\bO_[A-Z]+\b"), "O_* flag"),
    (re.compile(r"\bS_IS[A-Z]+\s*\("), "S_IS* macro"),
    (re.compile(r"\bstruct\s+stat(vfs)?\b"), "struct stat"),
    (re.compile(r"\bmode_t\b"), "mode_t"),
]
SYSTEM_PATH = re.compile(r'^/(proc|sys)(/|$)')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9_]+|Qt[A-Za-z0-9_]*/.*)$")
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def layer_of(rel):
    """Layer index of a path relative to the source folder, or None."""
    parts = rel.split("/")
    top = parts[0]
    if top == "platform":
        if len(parts) > 2 and parts[1] != "posix":
            return 5  # the Qt part
        return 0
    if top == "resources":
        return 0
    if top == "toolkit":
        return 1
    if top == "sound":
        return 2
    if top == "ui":
        return 3 if len(parts) > 2 and parts[1] == "core" else 5
    if top == "card":
        return 4
    if top == "app":
        return 6
    return None


def split_code(text):
    """Code with comments and literals blanked (line breaks kept) and the
    string literals with their line numbers."""
    code = []
    strings = []
    pos = 0
    for m in TOKEN.finditer(text):
        code.append(text[pos:m.start()])
        token = m.group(0)
        if token.startswith('"'):
            strings.append((text.count("\n", 0, m.start()) + 1, token[1:-1]))
            code.append('""')
        elif token.startswith("'"):
            code.append("' '")
        else:
            code.append("\n" * token.count("\n"))
        pos = m.end()
    code.append(text[pos:])
    return "".join(code), strings


def sources(root):
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        if rel_folder == ".":
            dirs[:] = [d for d in dirs
                       if d not in SKIPPED_TOP and not d.startswith("build") and layer_of(d)
                       is not None]
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_folder, name)).replace(os.sep, "/")


def resolve(root, rel, quote, target):
    """The project file an include names, relative to root, or None."""
    candidates = []
    if quote == '"':
        candidates.append(os.path.join(os.path.dirname(rel), target))
    candidates.append(target)
    for c in candidates:
        c = os.path.normpath(c).replace(os.sep, "/")
        if not c.startswith("../") and os.path.isfile(os.path.join(root, c)):
            return c
    return None


def card_findings(text, code, strings):
    found = {}  # finding -> first line

    def add(what, line):
        found.setdefault(what, line)

    for number, line in enumerate(code.split("\n"), 1):
        m = INCLUDE.match(line)
        if m:
            continue
        for call in SYSTEM_CALL.finditer(line):
            add("::" + call.group(1), number)
        for pattern, what in POSIX_NAMES:
            if pattern.search(line):
                add(what, number)
    for number, line in enumerate(text.split("\n"), 1):
        m = INCLUDE.match(line)
        if m and m.group(1) == "<" and POSIX_HEADERS.match(m.group(2)):
            add("<" + m.group(2) + ">", number)
    for number, literal in strings:
        m = SYSTEM_PATH.match(literal)
        if m:
            add('"/%s" path' % m.group(1), number)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    checked = 0
    seen_known = {name: set() for name in KNOWN_CARD_CALLS}
    for rel in sources(root):
        layer = layer_of(rel)
        if layer is None:
            continue
        checked += 1
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        code, strings = split_code(text)
        for number, line in enumerate(text.split("\n"), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, target = m.group(1), m.group(2)
            if layer < QT_FREE_BELOW and QT_HEADER.match(target):
                faults.append(f"{rel}:{number}: {LAYER_NAMES[layer]} includes the Qt header "
                              f"{target}")
                continue
            included = resolve(root, rel, quote, target)
            if included is None:
                continue
            other = layer_of(included)
            if other is not None and other > layer:
                faults.append(f"{rel}:{number}: {LAYER_NAMES[layer]} includes {included} of "
                              f"the higher layer {LAYER_NAMES[other]}")
        parts = rel.split("/")
        if parts[0] == "card" and len(parts) == 2:
            allowed = KNOWN_CARD_CALLS.get(rel, set())
            for what, number in sorted(card_findings(text, code, strings).items(), key=lambda f: f[1]):
                if what in allowed:
                    seen_known[rel].add(what)
                else:
                    faults.append(f"{rel}:{number}: card calls the system directly ({what}); "
                                  f"go through the toolkit")
    for name, allowed in sorted(KNOWN_CARD_CALLS.items()):
        for what in sorted(allowed - seen_known[name]):
            faults.append(f"{name}: no longer has {what}: remove it from KNOWN_CARD_CALLS in "
                          f"{os.path.relpath(__file__, root)}")
    for fault in faults:
        print(fault)
    known = sum(len(v) for v in KNOWN_CARD_CALLS.values())
    print(f"{checked} files checked, {len(faults)} faults, {known} known card findings allowed")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
