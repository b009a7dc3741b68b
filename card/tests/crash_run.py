#!/usr/bin/env python3
"""Crash runs against a card folder, and the checker of what a cut-off leaves.

    crash_run.py run --helper H --work W --card C --runs N [--mode kill|cut]
                     [--mount SCRIPT --state S] [--max-delay S] [--widen MS]
                     [--seed N] [--time-limit S] [--label TEXT] [--skip-if FILE]
    crash_run.py check --work W --card C [--durable] [--log FILE] [--fresh]
    crash_run.py reset --work W --card C
    crash_run.py fsck --type vfat|exfat --report FILE --status N
    crash_run.py selftest --helper H --work W

`run` (W is made afresh): N times, start the helper (card_crash_helper run), let it work the
cards for a random time, then cut it off: SIGKILL of the helper ("kill"), or
SIGKILL of the exfat-fuse process serving the card first ("cut": a card
pulled out, what was not yet on the device is lost; then fsck.exfat -y and a
remount). After each cut the card is selected through the controllers, as
the program does when the user picks it again, and then checked:

- PAD_INFO.BIN (QRXINFO0.KDD on the first-generation card) has its size;
- every used record has its pad file, which an independent reader (Python's
  wave and aifc; the size for the coded files) finds with the record's
  channels and frames;
- each pad holds its old or its new sample (record and sample data compared
  with the references the helper made), the one an operation that reported
  success gave it, byte for byte;
- no pad file without a record, no temporary name or staging folder is left;
- Convert All took effect on every pad or on none.

Each run prints one line; an inconsistent card is described in full and the
card is then made anew, so every run is judged on its own. The exit status is
1 when any run found an inconsistent card. With --time-limit no run starts
after S seconds: a busy machine checks fewer cuts rather than failing, and a
stop before the first run has been checked fails.

`check` checks once against the log (WORK/log) and the state kept in
WORK/state.json; with --durable every logged operation must have reported
success and be on the card (the power-cut test). `reset` says the cards were
made anew. `fsck` judges the report of fsck -n after a power cut: only what
every unclean stop leaves (the dirty bit, a stale free-cluster count) passes.
"""
import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys
import time
import warnings
import zlib

warnings.simplefilter("ignore")
import aifc  # noqa: E402  (deprecated, still the independent AIFF reader here)
import wave  # noqa: E402

BANKS = "ABCDEFGHIJ"
MX_RECORD, MX_PADS = 32, 120
FG_RECORD, FG_PADS = 23, 96
TEMPORARY_HINTS = ("___KD_", "___TARVIK_", ".kd-save", "TEMPORARY")


def be32(b, at):
    return int.from_bytes(b[at:at + 4], "big")


def crc_file(path):
    """"<crc32>:<size>", as the helper logs it."""
    with open(path, "rb") as f:
        data = f.read()
    return "%08x:%d" % (zlib.crc32(data) & 0xFFFFFFFF, len(data))


def differs(found, logged):
    """How a file's "<crc32>:<size>" differs from the logged one."""
    size, want = found.split(":")[1], logged.split(":")[-1]
    return "%s bytes, %s" % (size, "as written but other bytes" if size == want
                             else "written with %s" % want)


def read_pad_file(path):
    """(channels, bytes per sample, rate, frames, crc of the sample data) by Python's readers."""
    module = aifc if path.upper().endswith(".AIF") else wave
    with module.open(path, "rb") as f:
        n = f.getnframes()
        data = f.readframes(n)
        return (f.getnchannels(), f.getsampwidth(), f.getframerate(), n,
                "%08x" % (zlib.crc32(data) & 0xFFFFFFFF))


def pad_name(index, record):
    return "%s%07d%s" % (BANKS[index // 12], index % 12 + 1, ".AIF" if record[21] == 0 else ".WAV")


def mx_frames(record, offset):
    channels = record[22] or 1
    return ((be32(record, offset) - 512) // 2) // channels


def mx_used(record):
    return mx_frames(record, 0) != 0 or mx_frames(record, 4) != 0


def fg_names(index):
    return ("SMP%04XL.KDD" % index, "SMP%04XR.KDD" % index)


def listing(folder):
    try:
        return sorted(os.listdir(folder))
    except OSError:
        return None


class References:
    """What each operation gives a pad, from the helper's reference runs."""

    def __init__(self, work):
        with open(os.path.join(work, "ref.json")) as f:
            ref = json.load(f)
        self.mx_default = bytes.fromhex(ref["mxDefault"])
        self.fg_default = bytes.fromhex(ref["fgDefault"])
        # Content id -> (record bytes, sample-data crc, extension).
        self.mx = {}
        for key, entry in ref["mx"].items():
            self.mx[key] = (bytes.fromhex(entry["record"]), read_pad_file(entry["file"])[4],
                            entry["ext"])
        self.fg = {}
        for key, entry in ref["fg"].items():
            self.fg[key] = (bytes.fromhex(entry["record"]),
                            tuple(crc_file(p) for p in entry["files"]))
        # Convert All: the id each pad gets ("ca:<index>" or "empty"), and the patterns.
        ca = ref["ca"]
        with open(os.path.join(ca, "SMPL", "PAD_INFO.BIN"), "rb") as f:
            info = f.read()
        self.ca_pads = {}
        for i in range(MX_PADS):
            record = info[i * MX_RECORD:(i + 1) * MX_RECORD]
            if mx_used(record):
                key = "ca:%d" % i
                self.mx[key] = (record, read_pad_file(os.path.join(ca, "SMPL", pad_name(i, record)))[4],
                                pad_name(i, record)[-4:])
                self.ca_pads[i] = key
        self.ca = ca
        self.ca_patterns = {name: crc_file(os.path.join(ca, "PTN", name))
                            for name in listing(os.path.join(ca, "PTN"))}

    def ca_id(self, index):
        return self.ca_pads.get(index, "empty")


class Operation:
    def __init__(self, seq, kind, card, pad, content):
        self.seq, self.kind, self.card, self.content = seq, kind, card, content
        self.pad = None if pad == "-" else int(pad)
        self.result = None
        self.messages = "-"
        self.info = None
        self.files = None

    def describe(self):
        what = {"import": "import of %s into" % self.content, "delete": "delete of",
                "convertall": "Convert All"}[self.kind]
        where = "" if self.pad is None else " %s pad %d" % (self.card, self.pad)
        return "#%d %s%s" % (self.seq, what, where)


def parse_log(path, offset):
    """Operations logged after `offset` bytes, and the new offset."""
    if not os.path.exists(path):
        return [], offset
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read()
    end = data.rfind(b"\n") + 1  # a line still being written counts once whole
    ops, by_seq = [], {}
    for line in data[:end].decode().splitlines():
        words = line.split()
        if words[0] == "BEGIN":
            op = Operation(int(words[1]), words[2], words[3], words[4], words[5])
            ops.append(op)
            by_seq[op.seq] = op
        elif words[0] == "END" and int(words[1]) in by_seq:
            op = by_seq[int(words[1])]
            op.result = int(words[2])
            for word in words[3:]:
                key, _, value = word.partition("=")
                # "missing": the card was gone before the helper could read it back
                # (pulled right after the operation returned).
                if key == "msgs":
                    op.messages = value
                elif key == "info" and value != "missing":
                    op.info = value
                elif key == "files" and value != "-" and "missing" not in value:
                    op.files = value.split(",")
    return ops, offset + end


class Checker:
    """Keeps what each pad may hold (WORK/state.json) and checks the card against it."""

    def __init__(self, work, card, log=None, fresh=False):
        self.work, self.card = work, card
        self.log = log or os.path.join(work, "log")
        self.ref = References(work)
        self.state_path = os.path.join(work, "state.json")
        if fresh:
            self.fresh()
        else:
            self.load()

    # -- state ------------------------------------------------------------------

    def fresh(self):
        empty = [["empty", None]]
        self.state = {"mx": {str(i): list(empty) for i in range(MX_PADS)},
                      "fg": {str(i): list(empty) for i in range(FG_PADS)},
                      "ptn": [["none", None]], "info": {"mx": None, "fg": None}, "offset": 0}

    def load(self):
        if os.path.exists(self.state_path):
            with open(self.state_path) as f:
                self.state = json.load(f)
        else:
            self.fresh()

    def save(self):
        with open(self.state_path + ".new", "w") as f:
            json.dump(self.state, f)
        os.replace(self.state_path + ".new", self.state_path)

    def reset(self, log_size):
        self.fresh()
        self.state["offset"] = log_size
        self.save()

    # -- one check ----------------------------------------------------------------

    def check(self, cut_mode=False, durable=False):
        """Problems found (empty: consistent), and a note on the operation in flight."""
        ops, offset = parse_log(self.log, self.state["offset"])
        problems = []
        pending_ca = None
        in_flight = None
        for op in ops:
            certain = op.result == 1
            if op.result is None:
                in_flight = op
            elif op.result != 1 and not cut_mode:
                problems.append("%s failed (result %d, messages %s)" %
                                (op.describe(), op.result, op.messages))
            if durable and not certain:
                problems.append("%s did not report success before the cut" % op.describe())
            files = op.files if certain else None
            if op.kind == "convertall":
                before = {i: list(self.state["mx"][str(i)]) for i in range(MX_PADS)}
                before_ptn = [c[0] for c in self.state["ptn"]]
                for i in range(MX_PADS):
                    self.offer("mx", i, self.ref.ca_id(i), None, certain)
                self.offer_ptn("ca", certain)
                pending_ca = None if certain else (op, before, before_ptn)
            else:
                new = "empty" if op.kind == "delete" else op.content
                self.offer(op.card, op.pad, new, files, certain)
                if op.card == "mx":
                    pending_ca = None
            self.state["info"][op.card] = op.info if certain else None
        self.state["offset"] = offset

        observed = {}
        problems += self.check_mx(observed)
        problems += self.check_fg(observed)
        if pending_ca and "mx" in observed:
            # Pads on which Convert All's result differs from what they held before.
            op, before, before_ptn = pending_ca
            changed = [i for i in range(MX_PADS)
                       if self.ref.ca_id(i) not in [c[0] for c in before[i]]]
            new = ["pad %d" % i for i in changed if observed["mx"].get(i) == self.ref.ca_id(i)]
            old = ["pad %d" % i for i in changed if observed["mx"].get(i) != self.ref.ca_id(i)]
            if "ca" not in before_ptn and "ptn" in observed:
                (new if observed["ptn"] == "ca" else old).append("the patterns")
            if new and old:
                problems.append("%s took effect on %s but not on %s" %
                                (op.describe(), ", ".join(new), ", ".join(old)))
        # What the card holds now is the old state of the next run.
        for card in ("mx", "fg"):
            for i, content in observed.get(card, {}).items():
                kept = [c for c in self.state[card][str(i)] if c[0] == content]
                self.state[card][str(i)] = kept[:1] or [[content, None]]
        if "ptn" in observed:
            self.state["ptn"] = [[observed["ptn"], None]]
        return problems, in_flight

    def offer(self, card, pad, content, files, certain):
        entry = [content, files]
        if certain:
            self.state[card][str(pad)] = [entry]
        elif entry not in self.state[card][str(pad)]:
            self.state[card][str(pad)].append(entry)

    def offer_ptn(self, content, certain):
        if certain:
            self.state["ptn"] = [[content, None]]
        elif [content, None] not in self.state["ptn"]:
            self.state["ptn"].append([content, None])

    # -- the KD-770MX card ----------------------------------------------------------

    def check_mx(self, observed):
        problems = []
        root = os.path.join(self.card, "mx")
        smpl = os.path.join(root, "TARVIK", "KD-770MX", "SMPL")
        info_path = os.path.join(smpl, "PAD_INFO.BIN")
        names = listing(smpl)
        if names is None:
            return ["mx: the sample folder TARVIK/KD-770MX/SMPL is missing"]
        if not os.path.isfile(info_path):
            return ["mx: PAD_INFO.BIN is missing (folder holds %s)" % " ".join(names)]
        with open(info_path, "rb") as f:
            info = f.read()
        if len(info) != MX_RECORD * MX_PADS:
            return ["mx: PAD_INFO.BIN is %d bytes, not %d" % (len(info), MX_RECORD * MX_PADS)]
        expected_info = self.state["info"]["mx"]
        if expected_info and crc_file(info_path) != expected_info:
            problems.append("mx: PAD_INFO.BIN differs from what the last operation, which reported"
                            " success, wrote (%s)" % differs(crc_file(info_path), expected_info))
        seen = {}
        allowed = {"PAD_INFO.BIN"}
        upper = {n.upper(): n for n in names}
        for i in range(MX_PADS):
            record = info[i * MX_RECORD:(i + 1) * MX_RECORD]
            name = pad_name(i, record)
            stem = name[:-4]
            content = "empty"
            if mx_used(record):
                allowed.add(name)
                path = os.path.join(smpl, name)
                if name not in names:
                    other = upper.get(name.upper())
                    problems.append("mx pad %d: the record names %s, which is missing%s" %
                                    (i, name, " (the card has %s)" % other if other else ""))
                    content = "broken"
                else:
                    content = self.identify_mx(i, record, path, problems)
            else:
                for n in names:
                    if n.upper().startswith(stem + "."):
                        allowed.add(n)  # reported here, not again as left over
                        problems.append("mx pad %d: the record is empty but %s is on the card" %
                                        (i, n))
            candidates = self.state["mx"][str(i)]
            ids = [c[0] for c in candidates]
            if content not in ids and content != "broken":
                problems.append("mx pad %d (%s) holds %s; it may hold only %s" %
                                (i, stem, content, " or ".join(ids)))
            elif content != "broken" and content != "empty":
                crcs = [c[1] for c in candidates if c[0] == content][0]
                found = crc_file(os.path.join(smpl, name))
                if crcs and found != crcs[0]:
                    problems.append("mx pad %d: %s is not byte for byte what the import that"
                                    " reported success wrote (%s)" % (i, name,
                                                                      differs(found, crcs[0])))
            seen[i] = content
        for n in names:
            if n not in allowed:
                problems.append("mx: left on the card: SMPL/%s%s" % (n, self.size_note(smpl, n)))
        problems += self.stray(root, ["TARVIK"], "mx")
        problems += self.stray(os.path.join(root, "TARVIK"), ["KD-770MX"], "mx")
        problems += self.stray(os.path.join(root, "TARVIK", "KD-770MX"), ["SMPL", "PTN"], "mx")
        ptn = os.path.join(root, "TARVIK", "KD-770MX", "PTN")
        ptn_names = listing(ptn)
        if ptn_names is None:
            problems.append("mx: the pattern folder TARVIK/KD-770MX/PTN is missing")
        else:
            patterns = {n: crc_file(os.path.join(ptn, n)) for n in ptn_names}
            kind = ("none" if not patterns else "ca" if patterns == self.ref.ca_patterns
                    else "unknown")
            allowed_ptn = [c[0] for c in self.state["ptn"]]
            if kind not in allowed_ptn:
                problems.append("mx: the pattern folder holds %s (%s); it may hold only %s" %
                                (kind, " ".join(ptn_names) or "nothing", " or ".join(allowed_ptn)))
            observed["ptn"] = kind
        observed["mx"] = {i: c for i, c in seen.items() if c != "broken"}
        return problems

    def identify_mx(self, index, record, path, problems):
        try:
            channels, width, rate, frames, crc = read_pad_file(path)
        except Exception as error:  # any reader failure is a broken pad file
            problems.append("mx pad %d: %s cannot be read (%s)" % (index, os.path.basename(path),
                                                                  error))
            return "broken"
        stereo = record[22] == 2
        recorded = mx_frames(record, 4)
        expect = frames if stereo else frames - frames % 2
        if channels != record[22] or width != 2 or rate != 44100 or recorded != expect:
            problems.append("mx pad %d: the record says %d frames, %d channel(s); %s holds %d"
                            " frames, %d channel(s), %d-bit, %d Hz" %
                            (index, recorded, record[22], os.path.basename(path), frames,
                             channels, width * 8, rate))
            return "broken"
        for key, (ref_record, ref_crc, ext) in self.ref.mx.items():
            if record == ref_record and crc == ref_crc and path.endswith(ext):
                return key
        return "unknown (%d frames)" % frames

    # -- the first-generation card ----------------------------------------------------

    def check_fg(self, observed):
        problems = []
        root = os.path.join(self.card, "fg")
        folder = os.path.join(root, "TARVIK", "KD770")
        info_path = os.path.join(folder, "QRXINFO0.KDD")
        names = listing(folder)
        if names is None:
            return ["fg: the sample folder TARVIK/KD770 is missing"]
        if not os.path.isfile(info_path):
            return ["fg: QRXINFO0.KDD is missing (folder holds %s)" % " ".join(names)]
        with open(info_path, "rb") as f:
            info = f.read()
        if len(info) != FG_RECORD * FG_PADS:
            return ["fg: QRXINFO0.KDD is %d bytes, not %d" % (len(info), FG_RECORD * FG_PADS)]
        expected_info = self.state["info"]["fg"]
        if expected_info and crc_file(info_path) != expected_info:
            problems.append("fg: QRXINFO0.KDD differs from what the last operation, which reported"
                            " success, wrote (%s)" % differs(crc_file(info_path), expected_info))
        allowed = {"QRXINFO0.KDD"}
        seen = {}
        for i in range(FG_PADS):
            record = info[i * FG_RECORD:(i + 1) * FG_RECORD]
            frames = be32(record, 8)
            stereo = record[13] != 0
            lofi = record[12] != 0
            files = fg_names(i)[:2 if stereo else 1]
            content = "empty"
            if frames:
                content = None
                size = frames // 2 if lofi else frames
                crcs = []
                for n in files:
                    allowed.add(n)
                    path = os.path.join(folder, n)
                    if n not in names:
                        problems.append("fg pad %d: the record names %s, which is missing" % (i, n))
                        content = "broken"
                    elif os.path.getsize(path) != size:
                        problems.append("fg pad %d: the record says %d frames (%d bytes); %s is %d"
                                        " bytes" % (i, frames, size, n, os.path.getsize(path)))
                        content = "broken"
                    else:
                        crcs.append(crc_file(path))
                if content is None:
                    content = "unknown (%d frames)" % frames
                    for key, (ref_record, ref_crcs) in self.ref.fg.items():
                        if record == ref_record and tuple(crcs) == ref_crcs:
                            content = key
            else:
                for n in fg_names(i):
                    if n in names:
                        allowed.add(n)  # reported here, not again as left over
                        problems.append("fg pad %d: the record is empty but %s is on the card" %
                                        (i, n))
            candidates = self.state["fg"][str(i)]
            ids = [c[0] for c in candidates]
            if content != "broken" and content not in ids:
                problems.append("fg pad %d holds %s; it may hold only %s" % (i, content,
                                                                            " or ".join(ids)))
            elif content not in ("broken", "empty"):
                logged = [c[1] for c in candidates if c[0] == content][0]
                found = [crc_file(os.path.join(folder, n)) for n in files]
                if logged and found != logged:
                    problems.append("fg pad %d: its files are not byte for byte what the import"
                                    " that reported success wrote (%s)" %
                                    (i, "; ".join(differs(f, l) for f, l in zip(found, logged))))
            seen[i] = content
        for n in names:
            if n not in allowed:
                problems.append("fg: left on the card: KD770/%s%s" % (n, self.size_note(folder, n)))
        problems += self.stray(root, ["TARVIK"], "fg")
        problems += self.stray(os.path.join(root, "TARVIK"), ["KD770"], "fg")
        observed["fg"] = {i: c for i, c in seen.items() if c != "broken"}
        return problems

    # -- shared --------------------------------------------------------------------------

    @staticmethod
    def size_note(folder, name):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            return " (a folder)"
        try:
            return " (%d bytes)" % os.path.getsize(path)
        except OSError:
            return ""

    def stray(self, folder, expected, card):
        names = listing(folder)
        if names is None:
            return ["%s: %s is missing" % (card, os.path.relpath(folder, self.card))]
        return ["%s: left on the card: %s%s" % (card, os.path.relpath(os.path.join(folder, n),
                                                                      os.path.join(self.card, card)),
                                                self.size_note(folder, n))
                for n in names if n not in expected]


# -- the runs ----------------------------------------------------------------------------

def problem_kind(text):
    """The problem without its numbers and names, to count like problems together."""
    text = re.sub(r"#\d+ ", "", text)
    text = re.sub(r"___KD_[A-Z_]*___(\.\S*|\d)?", "<temporary>", text)
    text = re.sub(r"\b[A-J]\d{7}\.(WAV|AIF)\b", "<pad file>", text)
    text = re.sub(r"\bSMP[0-9A-F]{4}[LR]\.KDD\b", "<coded file>", text)
    text = re.sub(r" ?\(\d+ bytes\)", "", text)
    text = re.sub(r"\b(in|fg)\d\b", "<input>", text)
    text = re.sub(r"\b\d+\b", "N", text)
    return text


def run_tool(argv, timeout):
    try:
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout, text=True)
        return done.returncode, done.stdout.strip()
    except subprocess.TimeoutExpired as error:
        return -1, "timed out after %d s: %s" % (timeout, (error.stdout or "").strip())


def make_card(args, checker):
    """An empty pair of cards, and a state that says so."""
    for name in ("mx", "fg"):
        subprocess.run(["rm", "-rf", os.path.join(args.card, name)], check=False)
    rc, text = run_tool([args.helper, "init", args.card], 120)
    if rc != 0:
        sys.exit("crash_run: cannot make the cards in %s: %s" % (args.card, text))
    log = os.path.join(args.work, "log")
    checker.reset(os.path.getsize(log) if os.path.exists(log) else 0)


def command_run(args):
    if args.skip_if and os.path.exists(args.skip_if):
        with open(args.skip_if) as f:
            print(f.read().strip())
        return 77
    if os.path.exists(args.work):
        subprocess.run(["rm", "-rf", args.work], check=False)
    os.makedirs(args.work)
    env = dict(os.environ)
    env["TMPDIR"] = os.path.join(args.work, "tmp")
    os.makedirs(env["TMPDIR"], exist_ok=True)
    os.environ["TMPDIR"] = env["TMPDIR"]
    label = args.label or args.mode
    if not os.path.exists(os.path.join(args.work, "ref.json")):
        rc, text = run_tool([args.helper, "prepare", args.work], 600)
        if rc != 0:
            sys.exit("crash_run: the helper could not prepare %s: %s" % (args.work, text))
    os.makedirs(args.card, exist_ok=True)
    checker = Checker(args.work, args.card)
    make_card(args, checker)
    rng = random.Random(args.seed)
    started = time.monotonic()
    failures, runs, kinds = 0, 0, {}
    for run in range(1, args.runs + 1):
        if args.time_limit and time.monotonic() - started > args.time_limit:
            print("%s: no run starts after %d s; %d of %d runs made" %
                  (label, args.time_limit, runs, args.runs))
            if runs == 0:
                failures += 1
            break
        runs = run
        seed = args.seed * 100003 + run
        helper = subprocess.Popen(
            [args.helper, "run", args.work, args.card, str(seed), "--seq", str(run * 1000000),
             "--widen", str(args.widen)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        ready = helper.stdout.readline().strip()
        problems, note = [], ""
        if ready != "ready":
            helper.wait()
            problems.append("the helper did not start: status %s, %s" %
                            (helper.returncode, helper.stderr.read().strip()))
        else:
            delay = rng.uniform(0, args.max_delay)
            time.sleep(delay)
            if args.mode == "cut":
                rc, text = run_tool(["bash", args.mount, "pull", args.state], 60)
                if rc != 0:
                    sys.exit("crash_run: cannot pull the card: %s" % text)
            ended_itself = helper.poll() is not None
            if not ended_itself:
                helper.send_signal(signal.SIGKILL)
            helper.wait()
            err = helper.stderr.read().strip()
            if ended_itself:
                problems.append("the helper ended by itself (status %s): %s" %
                                (helper.returncode, err))
            note = "cut after %.3f s" % delay
            if args.mode == "cut":
                rc, text = run_tool(["bash", args.mount, "replug", args.state], 300)
                if rc != 0:
                    sys.exit("crash_run: cannot mount the card again: %s" % text)
                note += "; " + text
        rc, text = run_tool([args.helper, "select", args.card], 300)
        if rc != 0:
            problems.append("selecting the cards failed: %s" % text)
        found, in_flight = checker.check(cut_mode=args.mode == "cut")
        problems += found
        flight = in_flight.describe() if in_flight else "no operation"
        if problems:
            failures += 1
            for kind in set(problem_kind(p) for p in problems):
                kinds[kind] = kinds.get(kind, 0) + 1
            print("%s run %d: INCONSISTENT (%s; in flight: %s)" % (label, run, note, flight))
            for p in problems:
                print("    " + p)
            sys.stdout.flush()
            make_card(args, checker)
        else:
            checker.save()
            if args.verbose:
                print("%s run %d: consistent (%s; in flight: %s)" % (label, run, note, flight))
    elapsed = time.monotonic() - started
    print("%s: %d runs in %.0f s, %d consistent, %d inconsistent" %
          (label, runs, elapsed, runs - failures, failures))
    if kinds:
        print("%s: runs with each kind of problem:" % label)
    for kind, count in sorted(kinds.items(), key=lambda kv: -kv[1]):
        print("    %4d  %s" % (count, kind))
    return 1 if failures else 0


def command_check(args):
    checker = Checker(args.work, args.card, args.log, args.fresh)
    problems, in_flight = checker.check(durable=args.durable)
    for p in problems:
        print("    " + p)
    if not args.fresh:
        checker.save()
    if problems:
        print("INCONSISTENT (in flight: %s)" % (in_flight.describe() if in_flight else "nothing"))
        return 1
    print("consistent")
    return 0


# What fsck may report after any unclean stop: the dirty bit (a boot sector
# that differs from its backup in that byte alone) and a stale free-cluster
# count. Everything else (a file in a free cluster, a wrong chain length,
# reclaimed or lost clusters, bad entries) is damage.
FSCK_HARMLESS = {
    "vfat": [r"fsck\.fat \d.*", r"There are differences between boot sector and its backup\.",
             r"This is mostly harmless\. Differences: \(offset:original/backup\)",
             r"  65:0[01]/0[01]", r"  Not automatically fixing this\.",
             r"Dirty bit is set\. Fs was not properly unmounted and some data may be corrupt\.",
             r" Automatically removing dirty bit\.",
             r"Free cluster summary wrong \(\d+ vs\. really \d+\)", r"  Auto-correcting\.",
             r"Leaving filesystem unchanged\.", r"\S+: \d+ files, \d+/\d+ clusters", r""],
    "exfat": [r"exfatprogs version : .*", r"\S+: clean\. directories \d+, files \d+",
              r"\S+: corrupted\. directories \d+, files \d+", r"ERROR: dirty bit is set\.?",
              r"WARN: volume was not unmounted cleanly\.?", r""],
}


def fsck_problems(fstype, text, status):
    """Lines of fsck's report that no unclean stop explains."""
    harmless = [re.compile(p + "$") for p in FSCK_HARMLESS[fstype]]
    problems = [line for line in text.splitlines()
                if not any(h.match(line) for h in harmless)]
    # fsck.fat -n: 0 clean, 1 something found (judged by the lines); fsck.exfat -n: 0 clean,
    # 4 errors left. Higher codes mean fsck itself could not run.
    if status > (1 if fstype == "vfat" else 4):
        problems.append("fsck ended with status %d" % status)
    return problems


def command_fsck(args):
    with open(args.report, errors="replace") as f:
        problems = fsck_problems(args.type, f.read(), args.status)
    for p in problems:
        print("    fsck: " + p)
    return 1 if problems else 0


def command_reset(args):
    checker = Checker(args.work, args.card)
    log = os.path.join(args.work, "log")
    checker.reset(os.path.getsize(log) if os.path.exists(log) else 0)
    return 0


def command_selftest(args):
    """Damages good cards in known ways; the checker must name each damage."""
    import shutil
    if os.path.exists(args.work):
        shutil.rmtree(args.work)
    os.makedirs(os.path.join(args.work, "tmp"))
    os.environ["TMPDIR"] = os.path.join(args.work, "tmp")
    rc, text = run_tool([args.helper, "prepare", args.work], 600)
    if rc != 0:
        sys.exit("crash_run: the helper could not prepare %s: %s" % (args.work, text))
    good = os.path.join(args.work, "good")
    log = os.path.join(args.work, "log")
    # A card where an import reported success on a KD-770MX pad and on a stereo
    # first-generation pad (the seeds are tried in turn until one gives both).
    for seed in range(1, 50):
        shutil.rmtree(good, ignore_errors=True)
        if os.path.exists(log):
            os.remove(log)
        os.makedirs(good)
        run_tool([args.helper, "init", good], 120)
        rc, text = run_tool([args.helper, "run", args.work, good, str(seed), "--ops", "25"], 600)
        if rc != 0:
            sys.exit("crash_run: the helper failed: %s" % text)
        checker = Checker(args.work, good, log, fresh=True)
        problems, _ = checker.check()
        if problems:
            print("the undamaged card is found inconsistent:")
            for p in problems:
                print("    " + p)
            return 1
        mx = {int(i): c[0][0] for i, c in checker.state["mx"].items()
              if c[0][0].startswith("in") and c[0][1]}
        fg = {int(i): c[0][0] for i, c in checker.state["fg"].items() if c[0][0] == "fg1"}
        if mx and fg:
            break
    else:
        sys.exit("crash_run: no seed gave the card the self-test needs")
    pad, content = sorted(mx.items())[0]
    fgpad = sorted(fg)[0]
    smpl = os.path.join("mx", "TARVIK", "KD-770MX", "SMPL")
    kd770 = os.path.join("fg", "TARVIK", "KD770")
    with open(os.path.join(good, smpl, "PAD_INFO.BIN"), "rb") as f:
        info = f.read()
    record = info[pad * MX_RECORD:(pad + 1) * MX_RECORD]
    name = os.path.join(smpl, pad_name(pad, record))
    other = [k for k, v in checker.ref.mx.items()
             if k.startswith("in") and k != content and v[2] == name[-4:]][0]
    free = [i for i in range(12) if checker.state["mx"][str(i)][0][0] == "empty"][0]

    def write(path, data, mode="wb"):
        with open(path, mode) as f:
            f.write(data)

    def flip(path, at):
        with open(path, "r+b") as f:
            f.seek(at)
            b = f.read(1)
            f.seek(at)
            f.write(bytes([b[0] ^ 0x55]))

    damages = [
        ("a short pad-information file", "PAD_INFO.BIN is 3839 bytes",
         lambda c: os.truncate(os.path.join(c, smpl, "PAD_INFO.BIN"), 3839)),
        ("a pad file gone", "which is missing", lambda c: os.remove(os.path.join(c, name))),
        ("a set-aside sample left", "left on the card: SMPL/___KD_TEMPORARY_OLD_SAMPLE_FILE___",
         lambda c: write(os.path.join(c, smpl, "___KD_TEMPORARY_OLD_SAMPLE_FILE___"), b"x")),
        ("another sample under the pad's name", "holds",
         lambda c: shutil.copyfile(checker_file(checker, other), os.path.join(c, name))),
        ("a pad file no record names", "the record is empty but",
         lambda c: write(os.path.join(c, smpl, "A%07d.WAV" % (free + 1)), b"RIFF")),
        ("one byte of sample data changed", "holds unknown",
         lambda c: flip(os.path.join(c, name), 600)),
        ("one byte of the maker header changed", "not byte for byte",
         lambda c: flip(os.path.join(c, name), 300)),
        ("a record emptied", "holds empty",
         lambda c: write(os.path.join(c, smpl, "PAD_INFO.BIN"),
                         info[:pad * MX_RECORD] + checker.ref.mx_default +
                         info[(pad + 1) * MX_RECORD:])),
        ("a record's frames changed", "the record says",
         lambda c: write(os.path.join(c, smpl, "PAD_INFO.BIN"),
                         info[:pad * MX_RECORD + 4] +
                         (be32(record, 4) + 4).to_bytes(4, "big") +
                         info[pad * MX_RECORD + 8:])),
        ("a first-generation right channel gone", "which is missing",
         lambda c: os.remove(os.path.join(c, kd770, fg_names(fgpad)[1]))),
        ("a first-generation file cut short", "L.KDD is 100 bytes",
         lambda c: os.truncate(os.path.join(c, kd770, fg_names(fgpad)[0]), 100)),
        ("a staging folder left", "left on the card: TARVIK/KD-770MX/___KD_NEW",
         lambda c: os.makedirs(os.path.join(c, "mx", "TARVIK", "KD-770MX", "___KD_NEW___"))),
        ("a pattern file nobody wrote", "the pattern folder holds unknown",
         lambda c: write(os.path.join(c, "mx", "TARVIK", "KD-770MX", "PTN", "PTN00009.BIN"),
                         b"\0" * 16)),
    ]
    # Convert All cut off (its BEGIN logged, no END) after one pad of its result
    # is in place and nothing else: whole or nothing, never that.
    ca_pad = [i for i in range(MX_PADS)
              if checker.state["mx"][str(i)][0][0] != checker.ref.ca_id(i)][0]
    ca_key = checker.ref.ca_id(ca_pad)
    ca_record = checker.ref.mx[ca_key][0] if ca_key != "empty" else checker.ref.mx_default

    def half_convert(c):
        folder = os.path.join(c, smpl)
        for n in os.listdir(folder):
            if n.upper().startswith(pad_name(ca_pad, ca_record)[:-4] + "."):
                os.remove(os.path.join(folder, n))
        if ca_key != "empty":
            shutil.copyfile(os.path.join(checker.ref.ca, "SMPL", pad_name(ca_pad, ca_record)),
                            os.path.join(folder, pad_name(ca_pad, ca_record)))
        write(os.path.join(folder, "PAD_INFO.BIN"), info[:ca_pad * MX_RECORD] + ca_record +
              info[(ca_pad + 1) * MX_RECORD:])

    damages.append(("Convert All on one pad only", "took effect on pad %d but not on" % ca_pad,
                    half_convert, "BEGIN 999999999 convertall mx - ca\n"))
    failures = 0
    for what, expected, damage, *logged in damages:
        card = os.path.join(args.work, "damaged")
        shutil.rmtree(card, ignore_errors=True)
        shutil.copytree(good, card)
        damage(card)
        damaged_log = log
        if logged:
            damaged_log = os.path.join(args.work, "log-damaged")
            shutil.copyfile(log, damaged_log)
            write(damaged_log, logged[0].encode(), "ab")
        problems, _ = Checker(args.work, card, damaged_log, fresh=True).check()
        found = any(expected in p for p in problems)
        print("%s: %s" % (what, "found" if found else "NOT FOUND"))
        for p in problems:
            print("    " + p)
        failures += not found
    return 1 if failures else 0


def checker_file(checker, content):
    """The reference pad file of an input."""
    with open(os.path.join(checker.work, "ref.json")) as f:
        return json.load(f)["mx"][content]["file"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run")
    run.add_argument("--helper", required=True)
    run.add_argument("--work", required=True)
    run.add_argument("--card", required=True)
    run.add_argument("--runs", type=int, default=200)
    run.add_argument("--mode", choices=("kill", "cut"), default="kill")
    run.add_argument("--mount", help="fs_card_mount.sh, for --mode cut")
    run.add_argument("--state", help="the card's state folder, for --mode cut")
    run.add_argument("--max-delay", type=float, default=0.3)
    run.add_argument("--widen", type=int, default=2)
    run.add_argument("--seed", type=int, default=1)
    run.add_argument("--time-limit", type=float, default=0)
    run.add_argument("--label")
    run.add_argument("--verbose", action="store_true")
    run.add_argument("--skip-if", help="a file whose text is the reason to skip (exit status 77)")
    check = sub.add_parser("check")
    check.add_argument("--work", required=True)
    check.add_argument("--card", required=True)
    check.add_argument("--durable", action="store_true")
    check.add_argument("--log", help="the log to read (default WORK/log)")
    check.add_argument("--fresh", action="store_true",
                       help="the log starts on empty cards; the state is neither read nor kept")
    reset = sub.add_parser("reset", help="the cards were made anew: all pads empty")
    reset.add_argument("--work", required=True)
    reset.add_argument("--card", required=True)
    fsck = sub.add_parser("fsck", help="judge fsck -n's report of a card after a power cut")
    fsck.add_argument("--type", choices=("vfat", "exfat"), required=True)
    fsck.add_argument("--report", required=True)
    fsck.add_argument("--status", type=int, required=True)
    selftest = sub.add_parser("selftest", help="the checker finds damage done on purpose")
    selftest.add_argument("--helper", required=True)
    selftest.add_argument("--work", required=True)
    args = parser.parse_args()
    for name in ("helper", "work", "card", "mount", "state", "skip_if", "log"):
        if getattr(args, name, None):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.command == "run":
        if args.mode == "cut" and not (args.mount and args.state):
            parser.error("--mode cut needs --mount and --state")
        return command_run(args)
    if args.command == "fsck":
        return command_fsck(args)
    if args.command == "reset":
        return command_reset(args)
    if args.command == "selftest":
        return command_selftest(args)
    return command_check(args)


if __name__ == "__main__":
    sys.exit(main())
