#!/usr/bin/env python3
"""Fails when a CTest name of a build tree is long, unstable or says nothing.

A name must be the same in every build of a commit and short enough to read
in a summary line: no more than 120 characters, no pointer-like hexadecimal
or byte dump of a test parameter, and no case that is only numbered (give the
suite a name generator). Usage: check-test-names.py <build folder>
"""
import json
import re
import subprocess
import sys

LIMIT = 120
RULES = [
    (re.compile(r"0x[0-9a-fA-F]{6,}"), "pointer-like hexadecimal"),
    (re.compile(r"byte object|GetParam|TypeParam|#"), "a parameter's printout"),
    (re.compile(r"(?:[0-9A-F]{2}-){3,}"), "a byte dump"),
    (re.compile(r"/[0-9]+(?:$|[.<])"), "a numbered case (the suite needs a name generator)"),
]


def faults_of(names):
    faults = []
    for name in names:
        if len(name) > LIMIT:
            faults.append(f"{len(name)} characters: {name}")
        for pattern, what in RULES:
            if pattern.search(name):
                faults.append(f"{what}: {name}")
    seen = set()
    for name in names:
        if name in seen:
            faults.append(f"twice: {name}")
        seen.add(name)
    return faults


GOOD = ["Cases/IntersectRangesTest.CommonPartInEitherOrder/Equal", "PlayerPlayback.MonoWav8",
        "LocatableBufferTest.SetRange<std::complex<double>>", "toolkit_tree_layering",
        "Blocks/OvacEncodeTest.EncodesAndDecodesTheDocumentedBlock/RampR4"]
BAD = ["Pieces/LoggerFlushTest.HandsOverOnePiecePerFlush/one_line  # GetParam() = 40-byte",
       "Cases/IntersectRangesTest.CommonPartInEitherOrder/24-byte object <00-00 00-00 0A-00>",
       "Cases/T.Name/x0x7ffd5a2b1c40", "Table/SelectionSteps.StartOffsetStepsAndVisits/3",
       "PeakLevels.Test<PeakLevels/Int16.  # TypeParam = int>", "Suite.Test/" + "x" * 120]


def self_test():
    """Every known-good name passes and every known-bad one fails."""
    ok = not faults_of(GOOD) and all(faults_of([name]) for name in BAD)
    return ok and faults_of(GOOD[:1] * 2) != []


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not self_test():
        print("the checker itself is broken")
        return 1
    out = subprocess.run(["ctest", "--test-dir", sys.argv[1], "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    names = [t["name"] for t in json.loads(out)["tests"]]
    faults = faults_of(names)
    for fault in faults:
        print(fault)
    print(f"{len(names)} test names, {len(faults)} faults")
    return 1 if faults or not names else 0


if __name__ == "__main__":
    sys.exit(main())
