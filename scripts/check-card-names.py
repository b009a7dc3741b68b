#!/usr/bin/env python3
"""Fails when the card library compares names of the card's files or folders
other than through the card's one folding (card/files/CardNames.h: CardNameKey,
SameCardName, IsAmongCardNames, CCardNameHash, CCardNameEqual, CCardNameLess).
FAT32 and exFAT do not tell names apart by case, so a comparison that does takes
"a0000001.wav" and "A0000001.WAV" for two files where the card holds one.

The check reads the sources of card/ (*.cpp, *.cc, *.h; not card/tests), with
comments left out, and flags:

  fold      a call of a case function (tolower, toupper, towlower, towupper,
            strcasecmp, strncasecmp, wcscasecmp, boost's iequals, to_lower,
            to_upper and their _copy forms, istarts_with, iends_with), and a
            fold made by hand (a character tested against 'Z' or 'z', or the
            offset 'a' - 'A'); anywhere but card/files/CardNames.cpp, which
            holds the one folding;
  equal     an == or != whose one side is a name and whose other side may be
            a string (see "name" and "not a string" below);
  compare   a .compare( whose object or an argument is a name, and a strcmp,
            strncmp, wcscmp or memcmp with a name among its arguments;
  find      a .find( or .rfind( whose argument is a name, or whose object is a
            name and whose argument may be a string; an std::find, std::count,
            std::remove or std::replace whose value is a name;
  keyed     a set or map (std::set, multiset, unordered_set, unordered_multiset,
            map, multimap, unordered_map, unordered_multimap) keyed by
            std::string without a type of CardNames.h (any name holding
            "CardName") among its arguments;
  ordered   an algorithm that compares elements for equality or order
            (std::unique, adjacent_find, equal, mismatch, search, includes,
            set_union, set_intersection, set_difference,
            set_symmetric_difference, binary_search, lower_bound, upper_bound,
            equal_range, lexicographical_compare) without such a type among its
            arguments. std::sort alone only orders and is not flagged;
  spelling  SameSpelling or CSpellingLess (a comparison byte for byte, the
            one CardNames.h gives for telling apart two entries that differ
            only in case on a folder that tells case apart) anywhere but in
            SPELLING_FILES, each there with its reason. There a set or map
            ordered by CSpellingLess is not "keyed".

A side of a comparison is a name when any of its terms (split at a + or - outside
brackets) is one. A term is a name when the last word of its head is one of
NAME_WORDS, a plural counting as its singular. The head is the last member of
its chain, transparent members (substr, c_str, string, data, str) left out:
`copy.target` -> target, `GT::CPathParts(p, '/').GetFileName()` -> GetFileName,
`names[i]` -> names, `path.substr(0, n)` -> path; its words are split at
capitals and '_' (a leading m_ left out). A constant (kSomething) is a name only
when its last word is one of CONSTANT_NAME_WORDS (kIntentFileName is, kTarget is
not). A string literal is a name when it holds "___KD_", ends in an extension
(".BIN"), holds a '/' and a letter, or is one of the card's folders (TARVIK,
KD-770MX, KD770, KD330, SMPL, PTN) in any case.

A side is not a string when its only term is a number, a character, npos,
nullptr, NULL, true, false or an ALL_CAPS constant, a call of a predicate (its
first word is, has, can, same or lies), or a chain that ends in a member giving
no string (size, length, empty, count, find..., compare, front, back, Size,
Contains, present), or a subscript of a singular word (`name[i]` is a
character). Nor is a comparison flagged whose other side is a string literal
without a letter ("." or "-" cannot differ by case).

What this does not see: a comparison whose two sides are both named otherwise
(`wanted == found`), a fold by a table or by bit operations, an ordering by <.

KNOWN_NAME_COMPARISONS lists findings that are allowed, each with its reason;
an entry that no longer matches fails too, so the list only shrinks.

Usage: check-card-names.py [source folder]   (default: the folder above scripts/)
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tree_check  # noqa: E402

SOURCE_SUFFIXES = (".cpp", ".cc", ".h")
FOLDING_FILE = "card/files/CardNames.cpp"

# file -> {finding text (as printed between the parentheses): reason}
KNOWN_NAME_COMPARISONS = {
    "card/commit/RecoveryListing.cpp": {
        "folder.compare(0, prefix.size(), prefix)": "the host's path above the card's folder, "
                                                    "as realpath spells it in both paths",
    },
    "card/operations/ConvertAll.cpp": {
        'path.substr(slash + 1) != "TARVIK"': "the folder picked is taken for a card's TARVIK "
                                             "folder only under the firmware's spelling",
    },
    "card/operations/Drives.cpp": {
        "std::set<std::string>": "file-system types and folders of the host, not names on a card",
    },
}

# Where a name may be compared by its spelling, and why.
SPELLING_FILES = {
    "card/files/CardNames.h": "declares the comparison",
    "card/files/CardNames.cpp": "defines the comparison",
    "card/commit/CardIntent.cpp": "a record of the program's sets a pad's file aside once in "
                                  "each case a folder that tells case apart holds it in",
    # Recovery: which of two entries differing only in case a record names,
    # and the record's names as it spells them.
    "card/commit/CardRecovery.cpp": "recovery",
    "card/commit/RecoveryGate.h": "recovery",
    "card/commit/RecoveryListing.h": "recovery",
    "card/commit/RecoveryStates.h": "recovery",
}
SPELLING = re.compile(r"\b(SameSpelling|CSpellingLess)\b")

NAME_WORDS = {
    "name", "file", "folder", "path", "dir", "directory", "target", "original", "aside",
    "prepared", "stem", "mask", "entry", "extension", "suffix", "prefix", "filename",
    "information",
}
# A constant (kSomething) is a name only under one of these words: kTarget may
# be a number, kIntentFileName is a name.
CONSTANT_NAME_WORDS = {"name", "file", "folder", "path", "dir", "directory", "mask", "filename"}
# The card's own folders, which a literal may name without a dot or a '/'.
CARD_FOLDER_NAMES = {"tarvik", "kd-770mx", "kd770", "kd330", "smpl", "ptn"}
# Words that begin a predicate: what it gives is a truth value.
PREDICATE_WORDS = {"is", "has", "can", "same", "lies"}
VALUE_MEMBERS = {
    "size", "length", "empty", "count", "find", "rfind", "find_first_of", "find_first_not_of",
    "find_last_of", "find_last_not_of", "compare", "front", "back", "Size", "Contains", "present",
}
TRANSPARENT_MEMBERS = {"substr", "c_str", "string", "data", "str"}
CONSTANTS = {"npos", "nullptr", "NULL", "true", "false"}

FOLD_CALL = re.compile(
    r"\b(tolower|toupper|towlower|towupper|strcasecmp|strncasecmp|wcscasecmp|iequals|to_lower|"
    r"to_upper|to_lower_copy|to_upper_copy|istarts_with|iends_with)\s*\(")
C_COMPARE = re.compile(r"\b(strcmp|strncmp|wcscmp|memcmp)\s*\(")
HAND_FOLD = re.compile(r"[<>]=?\s*'[Zz]'|'[Zz]'\s*[<>]=?|'[Aa]'\s*-\s*'[Aa]'|-\s*'[Aa]'\s*\+\s*'[Aa]'")
KEYED = re.compile(r"\bstd::(set|multiset|unordered_set|unordered_multiset|map|multimap|"
                   r"unordered_map|unordered_multimap)\s*<\s*std::string\s*[,>]")
ORDERED = re.compile(r"\bstd::(unique|adjacent_find|equal|mismatch|search|includes|set_union|"
                     r"set_intersection|set_difference|set_symmetric_difference|binary_search|"
                     r"lower_bound|upper_bound|equal_range|lexicographical_compare)\s*\(")
VALUE_ALGORITHM = re.compile(r"\bstd::(find|count|remove|replace)\s*\(")
MEMBER_FIND = re.compile(r"(\.|->)\s*(find|rfind)\s*\(")
MEMBER_COMPARE = re.compile(r"(\.|->)\s*compare\s*\(")
EQUALITY = re.compile(r"(?<![=!<>])(==|!=)(?!=)")
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def blank(text):
    """The code with comments blanked and every literal replaced by a token of
    its own length ("@" for a string, "`" for a character, so that offsets and
    line numbers stay), and the literals by their offset."""
    out = []
    literals = {}
    pos = 0
    for m in TOKEN.finditer(text):
        out.append(text[pos:m.start()])
        token = m.group(0)
        if token.startswith('"'):
            literals[m.start()] = token[1:-1]
            out.append("@" * len(token))
        elif token.startswith("'"):
            literals[m.start()] = token[1:-1]
            out.append("`" * len(token))
        else:
            out.append("".join(c if c == "\n" else " " for c in token))
        pos = m.end()
    out.append(text[pos:])
    return "".join(out), literals


def skip_back(code, i, open_char, close_char):
    """From the closing bracket at i back to its opening one."""
    depth = 0
    while i >= 0:
        if code[i] == close_char:
            depth += 1
        elif code[i] == open_char:
            depth -= 1
            if depth == 0:
                return i
        i -= 1
    return 0


def skip_forward(code, i, open_char, close_char):
    """From the opening bracket at i on to its closing one."""
    depth = 0
    while i < len(code):
        if code[i] == open_char:
            depth += 1
        elif code[i] == close_char:
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(code) - 1


def left_operand(code, end):
    """Start of the operand that ends before `end`: postfix chains (a.b(c)[d],
    x->y, A::B), with unary * ! ~, joined by + or - (which bind tighter than
    == and !=)."""
    i = end - 1
    start = end
    while True:
        while i >= 0 and code[i].isspace():
            i -= 1
        term_end = i
        while i >= 0:
            c = code[i]
            if c == ")":
                i = skip_back(code, i, "(", ")") - 1
            elif c == "]":
                i = skip_back(code, i, "[", "]") - 1
            elif c.isalnum() or c in "_@`.":
                i -= 1
            elif c == ":" and i > 0 and code[i - 1] == ":":
                i -= 2
            elif c == ">" and i > 0 and code[i - 1] == "-":
                i -= 2
            else:
                break
        if i == term_end:
            break
        start = i + 1
        while i >= 0 and code[i] in "*!~":
            start = i
            i -= 1
        j = i
        while j >= 0 and code[j].isspace():
            j -= 1
        if j > 0 and code[j] in "+-" and code[j - 1] not in "+-=<>!&|":
            i = j - 1
            continue
        break
    return start


def right_operand(code, begin):
    """End (exclusive) of the operand that starts at `begin`."""
    n = len(code)
    i = begin
    end = begin
    while True:
        while i < n and (code[i].isspace() or code[i] in "*!~"):
            i += 1
        term_start = i
        while i < n:
            c = code[i]
            if c == "(":
                i = skip_forward(code, i, "(", ")") + 1
            elif c == "[":
                i = skip_forward(code, i, "[", "]") + 1
            elif c.isalnum() or c in "_@`.":
                i += 1
            elif code.startswith("::", i) or code.startswith("->", i):
                i += 2
            else:
                break
        if i == term_start:
            break
        end = i
        j = i
        while j < n and code[j].isspace():
            j += 1
        if j + 1 < n and code[j] in "+-" and code[j + 1] not in "+-=>":
            i = j + 1
            continue
        break
    return end


def split_terms(code, start, end):
    """The additive terms of an operand, split outside brackets."""
    terms = []
    depth = 0
    last = start
    i = start
    while i < end:
        c = code[i]
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif depth == 0 and code.startswith("->", i):
            i += 2
            continue
        elif depth == 0 and c in "+-":
            terms.append((last, i))
            last = i + 1
        i += 1
    terms.append((last, end))
    return [(a, b) for a, b in terms if code[a:b].strip()]


def words(identifier):
    """The words of an identifier, split at capitals and '_', in lower case."""
    identifier = re.sub(r"^m_", "", identifier)
    parts = re.findall(r"[A-Z]+(?![a-z])|[A-Z]?[a-z0-9]+", identifier)
    return [p.lower() for p in parts] or [identifier.lower()]


def is_name_shaped(literal):
    """A card's name or path: the program's staged names, a name with an
    extension, a path with a letter, one of the card's folders."""
    return bool("___KD_" in literal or re.search(r"[A-Za-z0-9_]\.[A-Za-z0-9]{1,4}$", literal) or
                ("/" in literal and re.search(r"[A-Za-z]", literal)) or
                literal.lower() in CARD_FOLDER_NAMES)


def classify(code, literals, start, end):
    """What one additive term is: 'name', 'value' (not a string),
    'letterless' (a string literal without a letter) or 'other'."""
    raw = code[start:end]
    text = raw.strip().lstrip("*!~").strip()
    if not text:
        return "other"
    if text[0] == "@":
        literal = literals.get(start + raw.index("@"))
        if literal is None:
            return "other"
        if not re.search(r"[A-Za-z]", literal):
            return "letterless"
        return "name" if is_name_shaped(literal) else "other"
    if text[0] == "`" or text[0].isdigit():
        return "value"
    # The chain's segments at the top level, transparent members dropped.
    segments = []
    depth = 0
    current = ""
    i = 0
    while i < len(text):
        c = text[i]
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        if depth == 0 and (c == "." or text.startswith("->", i) or text.startswith("::", i)):
            segments.append(current)
            current = ""
            i += 1 if c == "." else 2
            continue
        current += c
        i += 1
    segments.append(current)
    while len(segments) > 1:
        m = IDENT.match(segments[-1].strip())
        if not m or m.group(0) not in TRANSPARENT_MEMBERS:
            break
        segments.pop()
    last = segments[-1].strip()
    m = IDENT.match(last)
    if not m:
        return "other"
    head = m.group(0)
    rest = last[m.end():].strip()
    if head in CONSTANTS or head in VALUE_MEMBERS:
        return "value"
    if len(head) > 1 and re.fullmatch(r"[A-Z][A-Z0-9_]*", head):
        return "value"
    all_words = words(head)
    word = all_words[-1]
    if all_words[0] in PREDICATE_WORDS and rest.startswith("("):
        return "value"
    if re.match(r"k[A-Z]", head):
        return "name" if word in CONSTANT_NAME_WORDS else "other"
    if rest.startswith("[") and not word.endswith("s"):
        return "value"  # a character of a string
    singular = word[:-1] if word.endswith("s") else word
    return "name" if word in NAME_WORDS or singular in NAME_WORDS else "other"


def side(code, literals, start, end):
    """What one side of a comparison is: a name when any of its terms is one;
    otherwise what its only term is."""
    kinds = [classify(code, literals, a, b) for a, b in split_terms(code, start, end)]
    if "name" in kinds:
        return "name"
    return kinds[0] if len(kinds) == 1 else "other"


def arguments_of(code, begin, close):
    """(start, end) of each argument of a call whose '(' ends at begin."""
    args = []
    depth = 0
    last = begin
    for i in range(begin, close):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            args.append((last, i))
            last = i + 1
    args.append((last, close))
    return [(a, b) for a, b in args if code[a:b].strip()]


def with_characters(code, literals):
    """The blanked code with its character literals put back (a fold made by
    hand is written with them)."""
    chars = list(code)
    for position, literal in literals.items():
        if code[position] == "`":
            token = "'" + literal + "'"
            chars[position:position + len(token)] = token
    return "".join(chars)


def original(text, start, end):
    return " ".join(text[start:end].split())


def findings(rel, text):
    """(line, kind, what) of every comparison of names the file makes."""
    code, literals = blank(text)
    found = []

    def add(kind, position, what):
        found.append((code.count("\n", 0, position) + 1, kind, what))

    if rel != FOLDING_FILE:
        for m in FOLD_CALL.finditer(code):
            add("fold", m.start(), m.group(1))
        for m in HAND_FOLD.finditer(with_characters(code, literals)):
            add("fold", m.start(), original(text, m.start(), m.end()))
    for m in C_COMPARE.finditer(code):
        close = skip_forward(code, m.end() - 1, "(", ")")
        kinds = [side(code, literals, x, y) for x, y in arguments_of(code, m.end(), close)]
        if "name" in kinds:
            add("compare", m.start(), original(text, m.start(), close + 1))
    for m in EQUALITY.finditer(code):
        a = left_operand(code, m.start())
        b = right_operand(code, m.end())
        sides = (side(code, literals, a, m.start()), side(code, literals, m.end(), b))
        if "name" in sides and "value" not in sides and "letterless" not in sides:
            add("equal", m.start(), original(text, a, b))
    for m in MEMBER_COMPARE.finditer(code):
        a = left_operand(code, m.start())
        close = skip_forward(code, m.end() - 1, "(", ")")
        kinds = [side(code, literals, x, y) for x, y in arguments_of(code, m.end(), close)]
        if side(code, literals, a, m.start()) == "name" or "name" in kinds:
            add("compare", m.start(), original(text, a, close + 1))
    for m in MEMBER_FIND.finditer(code):
        a = left_operand(code, m.start())
        close = skip_forward(code, m.end() - 1, "(", ")")
        args = arguments_of(code, m.end(), close)
        what = side(code, literals, *args[0]) if args else "value"
        if what == "name" or (side(code, literals, a, m.start()) == "name" and
                              what not in ("value", "letterless")):
            add("find", m.start(), original(text, a, close + 1))
    for m in VALUE_ALGORITHM.finditer(code):
        close = skip_forward(code, m.end() - 1, "(", ")")
        args = arguments_of(code, m.end(), close)
        if len(args) >= 3 and side(code, literals, *args[2]) == "name":
            add("find", m.start(), original(text, m.start(), close + 1))
    for m in KEYED.finditer(code):
        open_at = code.index("<", m.start())
        close = skip_forward(code, open_at, "<", ">")
        arguments = code[open_at:close]
        if "CardName" not in arguments and not (
                "CSpellingLess" in arguments and rel in SPELLING_FILES):
            add("keyed", m.start(), original(text, m.start(), close + 1))
    if rel not in SPELLING_FILES:
        for m in SPELLING.finditer(code):
            add("spelling", m.start(), m.group(1))
    for m in ORDERED.finditer(code):
        close = skip_forward(code, m.end() - 1, "(", ")")
        if "CardName" not in code[m.end():close]:
            add("ordered", m.start(), "std::" + m.group(1))
    return found


def sources(root):
    card = os.path.join(root, "card")
    for folder, dirs, files in os.walk(card):
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        dirs[:] = sorted(d for d in dirs if d != "tests")
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield rel_folder + "/" + name


def check(root, known):
    faults = []
    checked = 0
    seen = {name: set() for name in known}
    for rel in sources(root):
        checked += 1
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for line, kind, what in sorted(findings(rel, text)):
            if what in known.get(rel, {}):
                seen[rel].add(what)
                continue
            faults.append(f"{rel}:{line}: compares card names without the card's folding "
                          f"({kind}: {what}); use SameCardName, CardNameKey or "
                          f"CCardNameHash/CCardNameEqual (card/files/CardNames.h)")
    for name, allowed in sorted(known.items()):
        for what in sorted(set(allowed) - seen[name]):
            faults.append(f"{name}: no longer has {what}: remove it from KNOWN_NAME_COMPARISONS")
    return faults, checked


SELF_TEST_TREE = {
    "card/files/CardNames.cpp": "char Fold(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }\n",
    "card/commit/Planted.cpp": (
        'bool a(const std::string& name) { return name == "PAD_INFO.BIN"; }\n'
        "bool b(const std::string& x) { return GT::CPathParts(x, '/').GetFileName() != kName; }\n"
        "bool c(const Copy& copy) { return copy.target == other; }\n"
        "bool d(const std::string& file) { return file == from + \"/\" + last; }\n"
        "char e(char c) { return std::tolower(static_cast<unsigned char>(c)); }\n"
        "bool f(char c) { return c <= 'Z'; }\n"
        "bool g(const std::string& path) { return path.find(\"/TARVIK\") != std::string::npos; }\n"
        "std::set<std::string> h;\n"
        "bool i(const std::string& name) { return name.compare(0, 3, prefix) == 0; }\n"
        "bool j(const V& names, const std::string& n) {\n"
        "    return std::find(names.begin(), names.end(), kIntentFileName) != names.end(); }\n"
        "bool k(const V& names, const std::string& name) {\n"
        "    return names[i] ==\n        name; }\n"
        "auto l = std::unique(v.begin(), v.end());\n"
        "std::map<std::string, int> m;\n"
        "bool n(const char* name) { return std::strcmp(name, \"SMPL\") == 0; }\n"
        "bool o(const std::string& information) { return m_information.compare(0, 3, x) == 0; }\n"
    ),
    "card/commit/Clean.cpp": (
        "bool a(const std::string& name) { return SameCardName(name, kName); }\n"
        'bool b(const std::string& name) { return name == "-" || name == "." ; }\n'
        "bool c(const std::string& name) { return name.size() != mask.size(); }\n"
        "bool d(const std::string& name) { return name[base.size()] != '.' && name[0] == '0'; }\n"
        "bool e(const std::string& path) { return path.rfind('/') == std::string::npos; }\n"
        'bool f(const std::string& key) { return key == "operation" || line != kHeader; }\n'
        "bool g(const Mark& now) { return listing.Mark(file) != copy.mark && now == x.base; }\n"
        "std::unordered_set<std::string, CCardNameHash, CCardNameEqual> h;\n"
        "std::set<int> i;\n"
        "bool j(int type) { return type != kCardKd770 && fileType == o.fileType; }\n"
        "char k(int bank) { return static_cast<char>('A' + bank); }\n"
        "bool l(char value) { return value >= 'F'; }\n"
        "bool m(const std::string& text) { return text.find(\"%s\") != std::string::npos; }\n"
        "// a comment: name == \"PAD_INFO.BIN\" and std::tolower(c)\n"
        'const char* n = "name == other";\n'
        "bool o(const std::string& file) { return GT::CPathParts(file, '/').GetFileName().empty() == false; }\n"
        "std::sort(names.begin(), names.end());\n"
        "bool p(const char* value) { return std::strncmp(value, \"ja\", 2) == 0; }\n"
        "bool q(unsigned t) { return t == kTarget && read.IsConversion() != folders; }\n"
        "std::map<std::string, int, CCardNameLess> r;\n"
        "bool s(const std::string& header) { return header.compare(0, 4, \"RIFF\") == 0; }\n"
    ),
    "card/tests/planted_test.cpp": 'bool t(const std::string& name) { return name == "A.WAV"; }\n',
    "card/operations/Known.cpp": "bool k(const std::string& name) { return name == kName; }\n",
    "card/commit/CardRecovery.cpp": (
        "std::set<std::string, CSpellingLess> u;\n"
        "bool v(const std::string& name) { return SameSpelling(name, kName); }\n"
    ),
    "card/operations/Spelled.cpp": (
        "std::set<std::string, CSpellingLess> w;\n"
        "bool x(const std::string& name) { return SameSpelling(name, kName); }\n"
    ),
}
SELF_TEST_KNOWN = {
    "card/operations/Known.cpp": {"name == kName": "allowed"},
    "card/operations/Gone.cpp": {"file == other": "no longer there"},
}
SELF_TEST_FAULTS = [
    'card/commit/Planted.cpp:1: compares card names without the card\'s folding '
    '(equal: name == "PAD_INFO.BIN")',
    "card/commit/Planted.cpp:2: compares card names without the card's folding "
    "(equal: GT::CPathParts(x, '/').GetFileName() != kName)",
    "card/commit/Planted.cpp:3: compares card names without the card's folding "
    "(equal: copy.target == other)",
    "card/commit/Planted.cpp:4: compares card names without the card's folding "
    "(equal: file == from + \"/\" + last)",
    "card/commit/Planted.cpp:5: compares card names without the card's folding (fold: tolower)",
    "card/commit/Planted.cpp:6: compares card names without the card's folding (fold: <= 'Z')",
    "card/commit/Planted.cpp:7: compares card names without the card's folding "
    "(find: path.find(\"/TARVIK\"))",
    "card/commit/Planted.cpp:8: compares card names without the card's folding "
    "(keyed: std::set<std::string>)",
    "card/commit/Planted.cpp:9: compares card names without the card's folding "
    "(compare: name.compare(0, 3, prefix))",
    "card/commit/Planted.cpp:11: compares card names without the card's folding "
    "(find: std::find(names.begin(), names.end(), kIntentFileName))",
    "card/commit/Planted.cpp:13: compares card names without the card's folding "
    "(equal: names[i] == name)",
    "card/commit/Planted.cpp:15: compares card names without the card's folding "
    "(ordered: std::unique)",
    "card/commit/Planted.cpp:16: compares card names without the card's folding "
    "(keyed: std::map<std::string, int>)",
    "card/commit/Planted.cpp:17: compares card names without the card's folding "
    "(compare: strcmp(name, \"SMPL\"))",
    "card/commit/Planted.cpp:18: compares card names without the card's folding "
    "(compare: m_information.compare(0, 3, x))",
    "card/operations/Gone.cpp: no longer has file == other",
    "card/operations/Spelled.cpp:1: compares card names without the card's folding "
    "(keyed: std::set<std::string, CSpellingLess>)",
    "card/operations/Spelled.cpp:1: compares card names without the card's folding "
    "(spelling: CSpellingLess)",
    "card/operations/Spelled.cpp:2: compares card names without the card's folding "
    "(spelling: SameSpelling)",
]


def self_test():
    """The checker finds exactly the planted comparisons of a small tree."""
    return tree_check.finds_exactly(check, SELF_TEST_TREE, SELF_TEST_KNOWN, SELF_TEST_FAULTS)


def main():
    return tree_check.run(check, KNOWN_NAME_COMPARISONS, self_test, "known comparisons")


if __name__ == "__main__":
    sys.exit(main())
