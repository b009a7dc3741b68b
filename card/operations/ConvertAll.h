// Convert All: the whole of a first-generation KD-770 card brought onto the
// selected KD-770MX card in one command. Every pad of the source card is
// decoded and imported two banks higher into a temporary card in the local
// temporary folder, its record carried over, and the pattern files are
// converted; only then is the real card changed.
//
// The real card is changed by staging: the temporary card's sample and
// pattern folders are copied into new folders beside the card's own (the
// pad-information file last) and swapped in by renames once every copy has
// succeeded, so a failure leaves the card as it was. When the card cannot
// hold both at once, its folders are replaced in place, the pad-information
// file still written last and partial files removed on failure, so that the
// card always matches its pad-information file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace KD {

class CControllerKd770mx;

// Converts the first-generation card at the path (its root, or its "TARVIK"
// folder) into the card of the controller, which must have a card selected;
// a path inside the card's sample or pattern folder, which the conversion
// replaces, is refused before either card is touched. 1 converted (the card
// is read again and bank C, pad 1 selected; a line is shown when a folder of
// the old card could not be removed yet), 0 failed (message shown), 2
// cancelled by the user (the card unchanged).
[[nodiscard]] int ConvertAllFromKd770Card(CControllerKd770mx& controller, const std::string& path);

// The pattern files of a first-generation card: (path, number) in listing order.
std::vector<std::pair<std::string, int>> ListPatternFiles(const std::string& volumeName);

// A recursive listing of a folder: its folders and files, full paths.
class CFileTree {
public:
    // Appends the folder's files and subfolders, then walks each subfolder. A
    // folder that cannot be listed adds nothing; false when a folder that
    // exists could not be listed. Links are listed as files.
    bool AddFolder(const std::string& folder);

    std::vector<std::string> folders;
    std::vector<std::string> files;
};

// The local working folder of a run and its two subfolders.
std::string
GetTemporaryDirectory();  // local temporary folder + "/___TARVIK_KD_TEMPORARY_DIRECTORY___"
std::string GetTemporaryWavesDirectory();  // + "/waves": the exported pads
std::string GetTemporaryCardDirectory();   // + "/kd770mx": root of the temporary card
// A fresh, empty working folder with both subfolders.
[[nodiscard]] bool PrepareTemporaryDirectory();
// Deletes the working folder; the result is not reported.
void RemoveTemporaryDirectory();

}  // namespace KD
