// Pattern files: conversion of a first-generation card's pattern file for the
// KD-770MX, and recognition of pattern-file names.
//
// A pattern file is a sequence of 8-byte records. Every record but the last
// may name a pad (bank letter and pad number) through a group and a code;
// those references are re-encoded for the target card's bank layout, keeping
// the bank and pad they name. Two 16-bit fields change byte order.
#pragma once

#include <string>
#include <utility>

namespace KD {

// Rewrites the file in place for the target card. True only when the file was
// read, converted and the converted contents are durably in place. A missing
// or unreadable file, an empty one or one whose size is not a multiple of 8 is
// refused and left unchanged; so is the file when writing fails (the new
// contents go to a temporary file beside it that replaces it by rename).
[[nodiscard]] bool ConvertPatternFile(const std::string& path);

// First-generation reference (group, code) -> (bank letter, pad). Group 0
// holds banks from 'A' at code 47, group 1 banks from 'G' at code 71 (with C
// integer division, so codes below 71 give letters E to G and pads down to
// -11); any other group gives letter 0 and pad 0.
std::pair<char, int> DecodePatternPad(int group, int code);

// Target reference (bank letter, pad) -> (group, code): letters from 'F' on
// are group 1 with banks from 'F' at code 47, the others group 0 with banks
// from 'A' at code 47. The code is the full value; a file stores its low 8 bits.
std::pair<int, int> EncodePatternPad(char letter, int pad);

// True when the file name `name` has the length of the file name `mask` and
// matches it character by character: each '?' of the mask matches one decimal
// digit, every other character must be equal without regard to case (as the
// card's file system compares names). `number`, when given and the name
// matches, receives the digits as a decimal number (0 when there are none).
// A name such as HJOPTNABC.BIN does not match "HJOPTN???.BIN". Callers pass
// names, not paths: a '?' in a folder name has nothing to match.
bool MatchPatternFileName(const std::string& name, const std::string& mask, int* number);

}  // namespace KD
