/*
 * Turns the pad references and byte order of a pattern file from one card layout to the other in
 * memory, then replaces the file on disk. A reference passes through a neutral form, bank letter
 * and pad number, decoded from the old layout and encoded for the new one. Converted contents
 * carry no mark, so a file must go through only once. Matching names against a mask is separate
 * and opens no file.
 */
#include "card/files/PatternFile.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "card/files/CardNames.h"
#include "toolkit/FileSystem.h"

namespace KD {

namespace {

constexpr std::size_t kRecordSize = 8;
constexpr int kFirstPadCode = 47;
constexpr int kLastPadCode = 118;

// Needs at least one whole record: with empty data, records - 1 would wrap around. The last record
// holds no pad, and its 16-bit field lies in bytes 0 and 1, not 6 and 7.
void ConvertRecords(std::string& data) {
    const std::size_t records = data.size() / kRecordSize;
    for (std::size_t r = 0; r + 1 < records; ++r) {
        unsigned char* rec = reinterpret_cast<unsigned char*>(&data[r * kRecordSize]);
        int code = rec[1];
        int group = rec[2] & 0x3F;
        if (code >= kFirstPadCode && code <= kLastPadCode) {
            // Group 1, code 71 decodes to 'G', pad 0 and becomes group 1, code 59; group 0, code
            // 107 decodes to 'F', pad 0 and becomes group 1, code 47.
            const std::pair<char, int> pad = DecodePatternPad(group, code);
            const std::pair<int, int> target = EncodePatternPad(pad.first, pad.second);
            group = target.first;
            code = target.second;
        }
        rec[1] = static_cast<unsigned char>(static_cast<unsigned>(code) & 0xFFu);
        rec[2] = static_cast<unsigned char>(static_cast<unsigned>(group) & 0xFFu);
        std::swap(rec[6], rec[7]);
    }
    unsigned char* last = reinterpret_cast<unsigned char*>(&data[(records - 1) * kRecordSize]);
    std::swap(last[0], last[1]);
}

}  // namespace

std::pair<char, int> DecodePatternPad(int group, int code) {
    if (group == 0)
        return {static_cast<char>('A' + (code - 47) / 12), (code - 47) % 12};
    if (group == 1)
        return {static_cast<char>('G' + (code - 71) / 12), (code - 71) % 12};
    return {0, 0};
}

std::pair<int, int> EncodePatternPad(char letter, int pad) {
    const int value = static_cast<signed char>(letter);
    if (value >= 'F')
        return {1, pad + 12 * value - 793};
    return {0, pad + 12 * value - 733};
}

bool ConvertPatternFile(const std::string& path) {
    // Only regular files: a pipe or device on the card must not hang or flood us.
    std::string data;
    if (!GT::ReadFileContents(path, data))
        return false;
    if (data.empty() || data.size() % kRecordSize != 0)
        return false;
    ConvertRecords(data);
    // A failed write leaves the old file whole.
    return GT::WriteFileAtomically(path, data) == GT::ERenamed::YES;
}

bool MatchPatternFileName(const std::string& name, const std::string& mask, int* number) {
    if (name.size() != mask.size())
        return false;
    // Folded as the card compares names; digits and '?' do not fold.
    const std::string key = CardNameKey(name);
    const std::string maskKey = CardNameKey(mask);
    std::int64_t value = 0;
    for (std::size_t i = 0; i < maskKey.size(); ++i) {
        const char c = key[i];
        if (maskKey[i] == '?') {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
            // Clamping after each digit keeps the next value * 10 + 9 well within 64 bits, however
            // many '?' the mask has.
            if (value > INT_MAX)
                value = INT_MAX;
        } else if (c != maskKey[i]) {
            return false;
        }
    }
    if (number)
        *number = static_cast<int>(value);
    return true;
}

}  // namespace KD
