"""What the checks of the source tree share: each first runs itself on a small
planted tree, where it must find exactly the planted faults, and then on the
project's tree. A check is a function check(root, known) that returns its
faults (one line each) and how many files it read; `known` holds the findings
that are allowed, by file."""
import os
import sys
import tempfile


def finds_exactly(check, tree, known, expected):
    """Whether the check finds in the planted tree (file -> text) the faults
    that start with each expected line, and nothing else."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in tree.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        faults, _ = check(root, known)
    missing = [w for w in expected if not any(f.startswith(w) for f in faults)]
    extra = [f for f in faults if not any(f.startswith(w) for w in expected)]
    for what in missing:
        print(f"self-test: not found: {what}")
    for what in extra:
        print(f"self-test: found wrongly: {what}")
    return not missing and not extra


def run(check, known, self_test, allowed):
    """The tree named on the command line (the project's by default), after the
    self-test; 1 when there are faults, no file was read or the check is broken.
    `allowed` names the known findings in the summary line."""
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    if not self_test():
        print("the checker itself is broken")
        return 1
    faults, checked = check(root, known)
    for fault in faults:
        print(fault)
    count = sum(len(v) for v in known.values())
    print(f"{checked} files checked, {len(faults)} faults, {count} {allowed} allowed")
    return 1 if faults or checked == 0 else 0
