#include "card/commit/CardIntent.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "card/commit/CardFileHelpers.h"
#include "card/files/TargetDescriptor.h"
#include "toolkit/Digest.h"
#include "toolkit/FileSystem.h"
#include "toolkit/Path.h"

namespace KD {

const char* const kIntentFileName = "___KD_OPERATION_INTENT___";
const char* const kStagedSampleFolderName = "___KD_STAGED_SAMPLE_FOLDER___";
const char* const kStagedPatternFolderName = "___KD_STAGED_PATTERN_FOLDER___";
const char* const kOldSampleFolderName = "___KD_OLD_SAMPLE_FOLDER___";
const char* const kOldPatternFolderName = "___KD_OLD_PATTERN_FOLDER___";

std::string SetAsideName(const std::string& fileName) {
    return std::string(kTemporaryOldSampleFileName) + "." + fileName;
}

namespace {

const char* const kHeader = "KD-770MX QUORVIX OPERATION 1";

bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "-")
        return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/')
            return false;
    }
    return true;
}

std::string MarkText(const CFileMark& mark) {
    if (!mark.present)
        return "none";
    char text[64];
    std::snprintf(text, sizeof text, "%" PRIu64 " %016" PRIx64, mark.size, mark.digest);
    return text;
}

// "none", or a size and a digest of 16 hexadecimal digits.
bool ReadMark(std::istringstream& in, CFileMark* mark) {
    std::string first;
    if (!(in >> first))
        return false;
    if (first == "none") {
        *mark = CFileMark();
        return true;
    }
    std::string digest;
    if (!(in >> digest) || digest.size() != 16 || first.empty() || first.size() > 19 ||
        first.find_first_not_of("0123456789") != std::string::npos ||
        digest.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return false;
    }
    mark->present = true;
    mark->size = std::stoull(first);
    mark->digest = std::stoull(digest, nullptr, 16);
    return true;
}

bool ReadName(std::istringstream& in, std::string* name) {
    return static_cast<bool>(in >> *name) && IsPlainName(*name);
}

bool ReadCount(std::istringstream& in, long long low, long long high, long long* value) {
    std::string text;
    if (!(in >> text) || text.empty() || text.size() > 12)
        return false;
    const bool negative = text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = (negative ? -1 : 1) * std::stoll(digits);
    return *value >= low && *value <= high;
}

}  // namespace

CFileMark CFileMark::Of(const std::string& bytes) {
    CFileMark mark;
    mark.present = true;
    mark.size = bytes.size();
    mark.digest = GT::DigestOf(bytes);
    return mark;
}

CFileMark CFileMark::OfFile(const std::string& path) {
    CFileMark mark;
    if (!path.empty() && GT::DigestFile(path, &mark.size, &mark.digest))
        mark.present = true;
    return mark;
}

bool CIntent::Text(std::string* text) const {
    std::ostringstream out;
    out << kHeader << '\n';
    if (!IsPlainName(operation))
        return false;
    out << "operation " << operation << '\n';
    out << "pad " << pad << '\n';
    out << "process " << process << '\n';
    out << "base " << MarkText(base) << '\n';
    if (!prepared.empty()) {
        if (!IsPlainName(prepared))
            return false;
        out << "prepared " << prepared << ' ' << MarkText(preparedMark) << '\n';
    }
    for (const CCopy& copy : copies) {
        if (!IsPlainName(copy.name) || !IsPlainName(copy.target))
            return false;
        out << "copy " << copy.name << ' ' << copy.target << ' ' << MarkText(copy.mark) << '\n';
    }
    for (const CAside& aside : asides) {
        if (!IsPlainName(aside.original) || !IsPlainName(aside.aside))
            return false;
        out << "aside " << aside.original << ' ' << aside.aside << ' ' << aside.size << '\n';
    }
    if (IsConversion()) {
        for (const std::string* name :
             {&stagedSamples, &stagedPatterns, &oldSamples, &oldPatterns}) {
            if (!IsPlainName(*name))
                return false;
        }
        out << "folders " << stagedSamples << ' ' << stagedPatterns << ' ' << oldSamples << ' '
            << oldPatterns << '\n';
        out << "converted " << MarkText(converted) << '\n';
        out << "emptied " << MarkText(emptied) << '\n';
    }
    out << "end\n";
    *text = out.str();
    return true;
}

namespace {

// Whether a record, or what was read of one cut short (`whole` false), is
// one this program writes on a card of the type.
bool CheckOwnIntent(const CIntent& intent, int cardType, bool whole, std::string* why);

// The order in which Text writes a record's lines; copy and aside lines may
// repeat.
int StageOf(const std::string& key) {
    static const char* const kKeys[] = {"operation", "pad",     "process", "base",
                                        "prepared",  "copy",    "aside",   "folders",
                                        "converted", "emptied", "end"};
    for (int i = 0; i < static_cast<int>(sizeof kKeys / sizeof kKeys[0]); ++i) {
        if (key == kKeys[i])
            return i + 1;
    }
    return 0;
}

// Whether every line that Text writes before a line of the stage has been
// read (`seen`: a bit per stage): the first four always, Convert All's three
// in their order, and they only in its record.
bool FollowsItsLines(int stage, unsigned seen, const CIntent& read) {
    for (int earlier = StageOf("operation"); earlier <= StageOf("base"); ++earlier) {
        if (earlier < stage && !(seen & (1u << earlier)))
            return false;
    }
    const bool conversion = read.IsConversion();
    for (int line = StageOf("folders"); line <= StageOf("emptied"); ++line) {
        const bool before = line < stage;
        if (before && conversion != static_cast<bool>(seen & (1u << line)))
            return false;
        if (!conversion && line == stage)
            return false;
    }
    return true;
}

// One line of a record into `read`; false when it is not a line of the
// record's shape, or not where Text would write it after the lines seen.
bool ReadLine(const std::string& line, CIntent* read, int* stage, unsigned* seen) {
    std::istringstream in(line);
    std::string key;
    if (!(in >> key))
        return false;
    const int next = StageOf(key);
    const bool repeats = key == "copy" || key == "aside";
    if (next == 0 || next < *stage || (next == *stage && !repeats) ||
        !FollowsItsLines(next, *seen, *read))
        return false;
    *stage = next;
    *seen |= 1u << next;
    bool ok = true;
    long long number = 0;
    if (key == "operation") {
        ok = ReadName(in, &read->operation);
    } else if (key == "pad") {
        ok = ReadCount(in, -1, 100000, &number);
        read->pad = static_cast<int>(number);
    } else if (key == "process") {
        ok = ReadCount(in, 0, 0x7fffffff, &number);
        read->process = static_cast<int>(number);
    } else if (key == "base") {
        ok = ReadMark(in, &read->base);
    } else if (key == "prepared") {
        ok = ReadName(in, &read->prepared) && ReadMark(in, &read->preparedMark);
    } else if (key == "copy") {
        CIntent::CCopy copy;
        ok = ReadName(in, &copy.name) && ReadName(in, &copy.target) && ReadMark(in, &copy.mark);
        read->copies.push_back(copy);
    } else if (key == "aside") {
        CIntent::CAside aside;
        ok = ReadName(in, &aside.original) && ReadName(in, &aside.aside) &&
             ReadCount(in, 0, 0x7fffffffffLL, &number);
        aside.size = static_cast<std::uint64_t>(number);
        read->asides.push_back(aside);
    } else if (key == "folders") {
        ok = ReadName(in, &read->stagedSamples) && ReadName(in, &read->stagedPatterns) &&
             ReadName(in, &read->oldSamples) && ReadName(in, &read->oldPatterns);
    } else if (key == "converted") {
        ok = ReadMark(in, &read->converted);
    } else if (key == "emptied") {
        ok = ReadMark(in, &read->emptied);
    }
    std::string rest;
    return ok && !(in >> rest);
}

enum class ERecordText { WHOLE, CUT_SHORT, OTHER };

// What a text under a record's name is: a whole record, the start of one
// whose writing was cut off (its complete lines all of the record's shape, in
// Text's order, no end line yet), or something else. `read` gets the lines
// read.
ERecordText ReadRecordText(const std::string& text, CIntent* read) {
    if (text.size() > kLargestIntentText)
        return ERecordText::OTHER;
    const std::string header = std::string(kHeader) + "\n";
    if (text.size() < header.size())
        return header.compare(0, text.size(), text) == 0 ? ERecordText::CUT_SHORT
                                                         : ERecordText::OTHER;
    if (text.compare(0, header.size(), header) != 0)
        return ERecordText::OTHER;
    int stage = 0;
    unsigned seen = 0;
    std::size_t start = header.size();
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return stage == StageOf("end") ? ERecordText::OTHER : ERecordText::CUT_SHORT;
        if (stage == StageOf("end") ||
            !ReadLine(text.substr(start, end - start), read, &stage, &seen))
            return ERecordText::OTHER;
        start = end + 1;
    }
    // The end line came only after every line it needs (FollowsItsLines).
    return stage == StageOf("end") ? ERecordText::WHOLE : ERecordText::CUT_SHORT;
}

}  // namespace

bool CIntent::Parse(const std::string& text, CIntent* intent) {
    CIntent read;
    if (ReadRecordText(text, &read) != ERecordText::WHOLE)
        return false;
    *intent = read;
    return true;
}

bool CIntent::IsCutShort(const std::string& text, int cardType) {
    CIntent read;
    return ReadRecordText(text, &read) == ERecordText::CUT_SHORT &&
           CheckOwnIntent(read, cardType, false, nullptr);
}

bool IsFreeNameOf(const std::string& name, const std::string& base) {
    if (SameCardName(name, base))
        return true;
    // FreeCardName counts from 1 and writes no leading zero.
    if (name.size() <= base.size() + 1 || name.size() > base.size() + 10 ||
        !SameCardName(name.substr(0, base.size()), base) || name[base.size()] != '.' ||
        name[base.size() + 1] == '0') {
        return false;
    }
    return name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
}

bool IsIntentName(const std::string& name) {
    return IsFreeNameOf(name, kIntentFileName);
}

namespace {

bool CheckOwnIntent(const CIntent& intent, int cardType, bool whole, std::string* why) {
    const auto refuse = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const bool mx = cardType == kCardKd770mx;
    if (cardType != kCardKd770 && cardType != kCardKd330 && !mx)
        return refuse("no card of its type");
    const CTargetDescriptor descriptor(cardType);
    const std::string& operation = intent.operation;
    // A record cut short holds what its first lines hold; every line the
    // program writes first (operation, pad, process, base) is checked once
    // read, and what only a whole record holds only then.
    if (operation.empty())
        return whole ? refuse("it names no operation") : true;
    const bool padChange = operation == "import" || operation == "delete";
    if (!padChange && operation != "initialise" && !(mx && intent.IsConversion()))
        return refuse("the operation \"" + operation + "\" is not one of this card's");
    if (padChange ? intent.pad < 0 || intent.pad >= descriptor.GetPadCount() : intent.pad != -1)
        return refuse("the pad " + std::to_string(intent.pad) + " is not the operation's");

    // The card was read before any change of it, so every change knows the
    // card's file (initialise alone may find none), and what it will write.
    const bool marked =
        intent.IsConversion()
            ? intent.base.present && intent.converted.present && intent.emptied.present
            : (intent.base.present || operation == "initialise") && intent.preparedMark.present;
    if (whole && !marked)
        return refuse("it does not say which files the operation found and writes");

    // The new pad-information file's staged name.
    const std::string information =
        GT::CPathParts(descriptor.GetInformationFilePath(), '/').GetFileName();
    const bool preparedOwn = padChange
                                 ? IsFreeNameOf(intent.prepared, kTemporaryInformationFileName)
                             : operation == "initialise"
                                 ? SameCardName(intent.prepared, information + GT::kStagingSuffix +
                                                                     std::to_string(intent.process))
                                 : intent.prepared.empty() && !intent.preparedMark.present;
    if (!preparedOwn && (whole || !intent.prepared.empty()))
        return refuse("the prepared name \"" + intent.prepared + "\" is not the operation's");

    // Only an import brings new files: one, or a first-generation pad's L and
    // R, each staged under its own name for the pad's own file.
    const std::vector<std::string> own = PadFileNames(descriptor, intent.pad);
    const std::size_t most = operation == "import" ? (mx ? 1 : 2) : 0;
    if (intent.copies.size() > most || (whole && operation == "import" && intent.copies.empty()))
        return refuse("its staged copies are not the operation's");
    for (std::size_t i = 0; i < intent.copies.size(); ++i) {
        const CIntent::CCopy& copy = intent.copies[i];
        // A record cut short may hold the first of two copies only.
        const bool single = whole ? intent.copies.size() == 1 : mx;
        const std::string base = single ? std::string(kTemporarySampleFileName)
                                        : kTemporarySampleFileName + std::to_string(i);
        // A KD-770MX pad's file may change container; L and R keep their order.
        const bool target =
            mx ? SameCardName(copy.target, own[0]) || SameCardName(copy.target, own[1])
               : SameCardName(copy.target, own[i]);
        const bool named = IsFreeNameOf(copy.name, base) ||
                           (!whole && !mx && IsFreeNameOf(copy.name, kTemporarySampleFileName));
        if (!named || !target || (whole && !copy.mark.present))
            return refuse("the copy \"" + copy.name + "\" for \"" + copy.target +
                          "\" is not the operation's");
    }

    // The pad's own files, each set aside once (a folder that tells case
    // apart may hold one in two cases), under the name it gets.
    for (std::size_t i = 0; i < intent.asides.size(); ++i) {
        const CIntent::CAside& aside = intent.asides[i];
        bool padsOwn =
            padChange && !own.empty() &&
            (SameCardName(aside.original, own[0]) || SameCardName(aside.original, own[1]));
        for (std::size_t j = 0; j < i; ++j)
            padsOwn = padsOwn && !SameSpelling(aside.original, intent.asides[j].original);
        if (!padsOwn || !IsFreeNameOf(aside.aside, SetAsideName(aside.original)))
            return refuse("the file set aside, \"" + aside.original + "\" as \"" + aside.aside +
                          "\", is not the pad's own");
    }

    // Every name it stages was free when it was picked, of the others too.
    std::vector<std::string> staged;
    if (!intent.prepared.empty())
        staged.push_back(intent.prepared);
    for (const CIntent::CCopy& copy : intent.copies)
        staged.push_back(copy.name);
    for (const CIntent::CAside& aside : intent.asides)
        staged.push_back(aside.aside);
    for (std::size_t i = 0; i < staged.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (SameCardName(staged[i], staged[j]))
                return refuse("it stages two files under the name \"" + staged[i] + "\"");
        }
    }

    // Convert All's folders: each under its own name or a free one of it, so
    // all four differ (no free name of one is another's).
    if (intent.IsConversion()) {
        if ((whole || !intent.stagedSamples.empty()) &&
            (!IsFreeNameOf(intent.stagedSamples, kStagedSampleFolderName) ||
             !IsFreeNameOf(intent.stagedPatterns, kStagedPatternFolderName) ||
             !IsFreeNameOf(intent.oldSamples, kOldSampleFolderName) ||
             !IsFreeNameOf(intent.oldPatterns, kOldPatternFolderName))) {
            return refuse("its folders are not Convert All's");
        }
    } else if (intent.converted.present || intent.emptied.present) {
        return refuse("it holds Convert All's files but is not Convert All's");
    }
    return true;
}

}  // namespace

bool IsOwnIntent(const CIntent& intent, int cardType, std::string* why) {
    return CheckOwnIntent(intent, cardType, true, why);
}

namespace {

// Takes the names the lines of a record's text hold: the prepared file's, the
// copies', the set-aside files' and Convert All's folders, as Text writes
// them. Whether or not the rest of the text would parse: a name taken more
// costs nothing, and a record that recovery may act on keeps every name.
void TakeRecordNames(const std::string& text, CTakenNames& names) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v';
    };
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        words.clear();
        for (std::size_t i = at; i < end;) {
            while (i < end && isBlank(text[i]))
                ++i;
            const std::size_t start = i;
            while (i < end && !isBlank(text[i]))
                ++i;
            if (i > start)
                words.emplace_back(text, start, i - start);
        }
        at = end + 1;
        if (words.empty())
            continue;
        // The line's key tells which of the words after it are names.
        std::size_t first = 1;
        std::size_t last = 1;
        if (words[0] == "aside") {
            first = last = 2;
        } else if (words[0] == "folders") {
            last = 4;
        } else if (words[0] != "prepared" && words[0] != "copy") {
            continue;
        }
        for (std::size_t i = first; i <= last && i < words.size(); ++i)
            names.Add(words[i]);
    }
}

}  // namespace

CTakenNames TakenCardNames(const std::vector<std::string>& files,
                           const std::vector<std::string>& folders) {
    CTakenNames names;
    for (const std::vector<std::string>* list : {&files, &folders}) {
        for (const std::string& path : *list)
            names.Add(GT::CPathParts(path, '/').GetFileName());
    }
    for (const std::string& path : files) {
        std::string text;
        // Read as recovery reads a record, once, at most one byte more than
        // a record may have.
        if (IsIntentName(GT::CPathParts(path, '/').GetFileName()) && GT::IsPlainFile(path) &&
            GT::ReadFileStart(path, kLargestIntentText + 1, text)) {
            TakeRecordNames(text, names);
        }
    }
    return names;
}

std::string FreeCardName(const CTakenNames& names, const std::string& name) {
    if (!names.Contains(name))
        return name;
    // Ends: the names taken are finitely many.
    std::string candidate = name + ".";
    for (unsigned long long n = 1;; ++n) {
        candidate.resize(name.size() + 1);
        candidate += std::to_string(n);
        if (!names.Contains(candidate))
            return candidate;
    }
}

bool WriteIntent(const std::string& folder, const CIntent& intent, CTakenNames& names,
                 std::string* path) {
    std::string text;
    if (!intent.Text(&text))
        return false;
    const std::string name = FreeCardName(names, kIntentFileName);
    if (!GT::WriteNewFile(folder + "/" + name, text))
        return false;
    names.Add(name);
    *path = folder + "/" + name;
    return true;
}

}  // namespace KD
