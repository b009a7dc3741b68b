#!/usr/bin/env python3
"""Fails when the source tree breaks its layering.

Layers, lowest first; a file may include headers of its own layer and of lower
ones only (a folder's tests/ belong to the folder's layer):

  platform/posix <- toolkit <- sound <- ui/core <- card <- ui <- app

Nothing below ui includes a Qt header: platform/ holds only what stands in for
the system below the toolkit, and the Qt code the windows use is under ui/.

Inside a library the folders are layered too: FOLDER_ORDER lists the folders
of card/ and sound/ lowest first, and a folder includes headers of its own and
of earlier folders only (card/tests/ sits above every folder of card/; a
folder's tests/ belong to the folder). A source file directly in card/ or
sound/, or a folder missing from the list, is a fault. Across the whole tree no
two folders include each other, directly or around a loop.

The card library (the sources of card/'s folders; its tests may build fixtures
as they like) reaches the system only through the toolkit: no POSIX header, no
global-scope system call (::open, ::write, ::fsync, ::rename, ::stat, ...), no
POSIX flags or file-status macros, no "/proc" or "/sys" path. KNOWN_CARD_CALLS
lists exceptions (none today); an entry that no longer matches fails too, so
the list only shrinks.

Usage: check-layering.py [source folder]   (default: the folder above scripts/)
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tree_check  # noqa: E402

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hh", ".hpp", ".inl", ".ipp")
SKIPPED_TOP = {".git", ".ci", "scripts", "cmake"}

LAYER_NAMES = ["platform", "toolkit", "sound", "ui/core", "card", "ui", "app"]
QT_FREE_BELOW = 5  # layers under this index never see Qt

# The folders of a library, lowest first. card/tests is above them all.
FOLDER_ORDER = {
    "sound": ["model", "streams", "files", "convert"],
    "card": ["files", "commit", "interface", "playback", "operations", "domain"],
}

# Findings in card/ that are allowed for now (none: the card reaches the
# system only through the toolkit). Each entry: file -> findings (as printed
# by this script) it may still have.
KNOWN_CARD_CALLS = {}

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
INCLUDE_LINE = re.compile(r"^\s*#\s*include\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9_]+|Qt[A-Za-z0-9_]*/.*)$")
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def layer_of(rel):
    """Layer index of a path relative to the source folder, or None."""
    parts = rel.split("/")
    top = parts[0]
    if top == "platform":
        return 0
    if top == "resources":
        # The manual's generator is a build tool on Qt's text layout; the
        # version header and the picture generator sit below everything.
        return 5 if len(parts) > 2 and parts[1] == "manual" else 0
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


def folder_of(rel):
    """The folder a file belongs to for the cycle check: its own, with a tests/
    part and what is below it left out."""
    parts = rel.split("/")[:-1]
    if "tests" in parts:
        parts = parts[:parts.index("tests")]
    return "/".join(parts)


def position_in_library(rel):
    """(library, index of the folder in FOLDER_ORDER, folder name) for a file
    of a library with ordered folders; index None for a folder not in the
    order; None for other files. card/tests is above every folder."""
    parts = rel.split("/")
    order = FOLDER_ORDER.get(parts[0])
    if order is None:
        return None
    if len(parts) == 2:
        return parts[0], None, ""
    if parts[1] == "tests":
        return parts[0], len(order), "tests"
    return parts[0], order.index(parts[1]) if parts[1] in order else None, parts[1]


def folder_loops(edges):
    """Each loop of the folder graph (folder -> set of folders it includes),
    as a list of folders, one per strongly connected part."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    loops = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for other in sorted(edges.get(node, ())):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            part = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                part.append(top)
                if top == node:
                    break
            if len(part) > 1:
                loops.append(sorted(part))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return loops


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

    lines = text.split("\n")
    for number, line in enumerate(code.split("\n"), 1):
        if INCLUDE_LINE.match(line):
            m = INCLUDE.match(lines[number - 1])
            if m and m.group(1) == "<" and POSIX_HEADERS.match(m.group(2)):
                add("<" + m.group(2) + ">", number)
            continue
        for call in SYSTEM_CALL.finditer(line):
            add("::" + call.group(1), number)
        for pattern, what in POSIX_NAMES:
            if pattern.search(line):
                add(what, number)
    for number, literal in strings:
        m = SYSTEM_PATH.match(literal)
        if m:
            add('"/%s" path' % m.group(1), number)
    return found


def check(root, known):
    """Faults of the tree at root and the number of files checked."""
    faults = []
    checked = 0
    seen_known = {name: set() for name in known}
    edges = {}
    for rel in sources(root):
        layer = layer_of(rel)
        if layer is None:
            continue
        checked += 1
        position = position_in_library(rel)
        if position is not None and position[1] is None:
            where = ("directly in " + position[0] + "/" if not position[2] else
                     "in the folder " + position[0] + "/" + position[2] + "/, which is not in "
                     "FOLDER_ORDER")
            faults.append(f"{rel}: a source {where}; put it in one of "
                          f"{', '.join(FOLDER_ORDER[position[0]])}")
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        code, strings = split_code(text)
        # Includes are read from the code with comments blanked, so a
        # commented-out include does not count.
        lines = text.split("\n")
        for number, line in enumerate(code.split("\n"), 1):
            if not INCLUDE_LINE.match(line):
                continue
            m = INCLUDE.match(lines[number - 1])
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
            if folder_of(included) != folder_of(rel):
                edges.setdefault(folder_of(rel), set()).add(folder_of(included))
            theirs = position_in_library(included)
            if (position is not None and theirs is not None and position[0] == theirs[0] and
                    position[1] is not None and theirs[1] is not None and
                    theirs[1] > position[1]):
                faults.append(f"{rel}:{number}: {position[0]}/{position[2]} includes "
                              f"{included} of the later folder {position[0]}/{theirs[2]}")
        parts = rel.split("/")
        if parts[0] == "card" and len(parts) >= 2 and parts[1] != "tests":
            allowed = known.get(rel, set())
            findings = card_findings(text, code, strings)
            for what, number in sorted(findings.items(), key=lambda f: f[1]):
                if what in allowed:
                    seen_known[rel].add(what)
                else:
                    faults.append(f"{rel}:{number}: card calls the system directly ({what}); "
                                  f"go through the toolkit")
    for loop in folder_loops(edges):
        faults.append(f"the folders {', '.join(loop)} include each other (around a loop)")
    for name, allowed in sorted(known.items()):
        for what in sorted(allowed - seen_known[name]):
            faults.append(f"{name}: no longer has {what}: remove it from KNOWN_CARD_CALLS")
    return faults, checked


SELF_TEST_TREE = {
    "toolkit/Low.h": '#include "sound/model/High.h"\n// #include "card/files/Commented.h"\n',
    "toolkit/Qt.h": '#include "ui/adapters/Window.h"\n',
    "platform/posix/Sys.h": "#include <unistd.h>\n",
    "platform/qt/Window.h": "#include <QWidget>\n",
    "ui/adapters/Window.h": "#include <QWidget>\n",
    "sound/model/High.h": '#include "toolkit/Low.h"\n#include <QtCore/QString>\n',
    "sound/model/Back.h": '#include "sound/convert/Late.h"\n',
    "sound/convert/Late.h": '#include "sound/model/High.h"\n',
    "sound/Loose.h": "",
    "ui/core/Core.h": '#include "ui/Window.h"\n',
    "ui/Window.h": '#include "card/domain/Top.h"\n#include <QWidget>\n',
    "ui/Other.h": '#include "app/Looped.h"\n',
    "app/Looped.h": '#include "ui/Other.h"\n',
    "card/files/Card.h": ('#include "Local.h"\n#include <fcntl.h>\n/* #include <unistd.h> */\n'
                          '#include "card/operations/Op.h"\n'),
    "card/files/Local.h": "",
    "card/files/Calls.cpp": ('#include <sys/stat.h>\n'
                             'void f() { ::fsync(3); int m = O_RDONLY; }\n'
                             'const char* p = "/proc/self/mountinfo";\n'
                             '// ::rename( and "/sys" in a comment\n'
                             'const char* q = "::unlink(";\n'
                             'int n = std::numeric_limits<int>::max();\n'),
    "card/operations/Op.h": '#include "card/files/Local.h"\n',
    "card/domain/Top.h": '#include "card/operations/Op.h"\n',
    "card/stray/Stray.h": "",
    "card/Flat.h": "",
    "card/tests/fixture_test.cpp": ('#include <unistd.h>\n#include "card/domain/Top.h"\n'
                                    'void g() { ::unlink("x"); }\n'),
    "app/main.cpp": '#include "ui/Window.h"\n',
}
SELF_TEST_FAULTS = [
    "toolkit/Low.h:1: toolkit includes sound/model/High.h",
    "toolkit/Qt.h:1: toolkit includes ui/adapters/Window.h",
    "platform/qt/Window.h:1: platform includes the Qt header QWidget",
    "sound/model/High.h:2: sound includes the Qt header QtCore/QString",
    "sound/model/Back.h:1: sound/model includes sound/convert/Late.h of the later folder",
    "sound/Loose.h: a source directly in sound/",
    "ui/core/Core.h:1: ui/core includes ui/Window.h",
    "card/files/Card.h:2: card calls the system directly (<fcntl.h>)",
    "card/files/Card.h:4: card/files includes card/operations/Op.h of the later folder",
    "card/files/Calls.cpp:1: card calls the system directly (<sys/stat.h>)",
    "card/files/Calls.cpp:2: card calls the system directly (O_* flag)",
    "card/files/Calls.cpp:3: card calls the system directly (\"/proc\" path)",
    "card/files/Calls.cpp: no longer has ::stat",
    "card/stray/Stray.h: a source in the folder card/stray/",
    "card/Flat.h: a source directly in card/",
    "the folders card/files, card/operations include each other",
    "the folders sound/convert, sound/model, toolkit include each other",
    "ui/Other.h:1: ui includes app/Looped.h",
    "the folders app, ui include each other",
]
# The planted tree's own allowed card calls.
SELF_TEST_KNOWN = {"card/files/Calls.cpp": {"::fsync", "::stat"}}


def self_test():
    """The checker finds exactly the planted faults of a small tree."""
    return tree_check.finds_exactly(check, SELF_TEST_TREE, SELF_TEST_KNOWN, SELF_TEST_FAULTS)


def main():
    return tree_check.run(check, KNOWN_CARD_CALLS, self_test, "known card findings")


if __name__ == "__main__":
    sys.exit(main())
