/*
 * Builds filter texts, splits them back into filters and matches file names against their
 * wildcards. BuildFilterText and ParseFilterText agree on one format, with '|' between the parts
 * and an empty description as the end. The parsed patterns can go to MatchesAnyWildcard, which
 * tries them in turn through MatchesWildcard and the Glob helper. The functions keep no state
 * between calls apart from the constant all-files text.
 */
#include "ui/core/FileFilter.h"

#include <cstddef>

namespace UL {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

char FoldAscii(char c) {
    // Only A to Z change, so the bytes of multi-byte UTF-8 characters stay as they are whatever
    // the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes of the UTF-8 sequence that starts at text[at]; a stray continuation
// byte counts alone.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t n = 1;
    // A sequence cut short by the end of the name or by another lead byte counts only the bytes
    // present, so the result never steps past the end.
    while (n < length && at + n < text.size() &&
           (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// Iterative wildcard match with one backtracking point for the last '*'.
bool Glob(const std::string& name, const std::string& wildcard) {
    std::size_t n = 0, w = 0;
    std::size_t starW = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (w < wildcard.size() && wildcard[w] == '*') {
            starW = w++;
            starN = n;
        } else if (w < wildcard.size() && wildcard[w] == '?') {
            ++w;
            n += SequenceLength(name, n);
        } else if (w < wildcard.size() && FoldAscii(wildcard[w]) == FoldAscii(name[n])) {
            ++w;
            ++n;
        } else if (starW != std::string::npos) {
            // On a mismatch the last '*' takes one more character and matching restarts after it.
            // For "a.b.wav" against "*.wav" the first dot fails at 'b', the star grows to "a.b",
            // and the rest matches. Earlier stars need no retry, as the part after them was
            // already matched as early as possible.
            w = starW + 1;
            starN += SequenceLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    // Stars left at the end may match nothing.
    while (w < wildcard.size() && wildcard[w] == '*')
        ++w;
    return w == wildcard.size();
}

}  // namespace

std::string BuildFilterText(const std::vector<CFilterEntry>& entries) {
    std::string text;
    for (const CFilterEntry& entry : entries) {
        // "Wave" with ".wav" becomes "Wave Files (*.wav)|*.wav|".
        std::string description = entry.description;
        if (!EndsWith(description, "Files"))
            description += " Files";
        const std::string pattern = (!entry.pattern.empty() && entry.pattern[0] == '.')
                                        ? "*" + entry.pattern
                                        : entry.pattern;
        text += description + " (" + pattern + ")|" + pattern + "|";
    }
    // This extra bar reads as an empty description, which is where ParseFilterText stops.
    text += "|";
    return text;
}

const std::string& AllFilesFilterText() {
    static const std::string text = "All Files (*.*)|*.*|";
    return text;
}

std::vector<CFilterItem> ParseFilterText(const std::string& text) {
    std::vector<CFilterItem> items;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t bar = text.find('|', at);
        const std::string display = text.substr(at, bar == std::string::npos ? bar : bar - at);
        if (display.empty() || bar == std::string::npos)
            break;
        const std::size_t end = text.find('|', bar + 1);
        // A last pattern without a closing bar is still accepted.
        const std::string patterns =
            text.substr(bar + 1, end == std::string::npos ? end : end - bar - 1);
        CFilterItem item;
        item.display = display;
        std::size_t from = 0;
        while (from <= patterns.size()) {
            const std::size_t semicolon = patterns.find(';', from);
            const std::string one = Trimmed(patterns.substr(
                from, semicolon == std::string::npos ? semicolon : semicolon - from));
            if (!one.empty())
                item.patterns.push_back(one);
            if (semicolon == std::string::npos)
                break;
            from = semicolon + 1;
        }
        if (!item.patterns.empty())
            items.push_back(item);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return items;
}

int FilterPositionOfIndex(int index, int count) {
    if (count <= 0)
        return -1;
    return (index >= 1 && index <= count) ? index - 1 : 0;
}

bool MatchesWildcard(const std::string& name, const std::string& wildcard) {
    // The fallback is limited to names without a dot; otherwise "*.wav.*" would also match
    // "a.wav".
    if (Glob(name, wildcard))
        return true;
    // "name.*" also stands for "name" without an extension.
    if (EndsWith(wildcard, ".*") && name.find('.') == std::string::npos)
        return Glob(name, wildcard.substr(0, wildcard.size() - 2));
    return false;
}

bool MatchesAnyWildcard(const std::string& name, const std::vector<std::string>& wildcards) {
    if (wildcards.empty())
        return true;
    for (const std::string& wildcard : wildcards)
        if (MatchesWildcard(name, wildcard))
            return true;
    return false;
}

}  // namespace UL
