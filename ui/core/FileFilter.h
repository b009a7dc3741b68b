// File-name filters of the file dialogs: the filter text built from
// (description, pattern) entries, its parts, the one-based filter index, and
// the matching of names against a filter's patterns.
//
// Filter text: "description|pattern|description|pattern|...|", each pattern
// one or more wildcards separated by ';'. A second '|' after the last pattern
// ends the list.
//
// Matching follows the card's origin rather than the local file system: case
// does not matter (the card's own files are upper case, "*.wav" must find
// A0000001.WAV), and a pattern ending in ".*" also matches a name without a
// dot, so "*.*" matches every file.
#pragma once

#include <string>
#include <vector>

namespace UL {

struct CFilterEntry {
    std::string description;
    std::string pattern;  // ".wav" (an extension) or a wildcard such as "*.*"
};

// One filter of a filter text: the text shown and its wildcards.
struct CFilterItem {
    std::string display;                // "Windows RIFF Wave Files (*.wav)"
    std::vector<std::string> patterns;  // {"*.wav"}
};

// For each entry: the description with " Files" added unless it already
// ends with "Files", and the pattern with a leading '*' when it starts with
// '.'; entry text = description + " (" + pattern + ")|" + pattern + "|". The
// result is every entry text followed by one more "|".
std::string BuildFilterText(const std::vector<CFilterEntry>& entries);

// The filter text an empty filter stands for: every file.
const std::string& AllFilesFilterText();

// The filters of a filter text, in order. Parsing stops at an empty
// description or at the end; a description without a pattern is dropped.
// Wildcards are trimmed of spaces; empty ones are dropped.
std::vector<CFilterItem> ParseFilterText(const std::string& text);

// The filter a one-based filter index selects among `count` filters: its
// zero-based position, the first filter for an index out of range (0
// included), -1 when there are no filters.
int FilterPositionOfIndex(int index, int count);
// The one-based index of a zero-based position.
inline int FilterIndexOfPosition(int position) {
    return position + 1;
}

// Whether a file name (no folder) matches one wildcard: '*' any run of
// characters, '?' one character (a UTF-8 sequence counts as one), others
// compared without regard to ASCII case. A wildcard ending in ".*" also
// matches the name without that part ("*.*" matches "noext").
bool MatchesWildcard(const std::string& name, const std::string& wildcard);
// Whether the name matches any of the wildcards; an empty list matches all.
bool MatchesAnyWildcard(const std::string& name, const std::vector<std::string>& wildcards);

}  // namespace UL
