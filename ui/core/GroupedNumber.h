// Byte counts as the file dialogs show them: groups of three digits
// separated by ',' whatever the locale ("1,000,005").
#pragma once

#include <cstdint>
#include <string>

namespace UL {

// 0 gives "0", 999 "999", 1000005 "1,000,005".
std::string FormatGroupedNumber(std::uint64_t value);

}  // namespace UL
