// The program's version texts and the operating-system version code.
#pragma once

#include <string>

namespace GT {

// A value of the program's version block: "FileVersion", "ProductVersion",
// "FileDescription" or "LegalCopyright"; empty for any other key.
std::string GetExecutableVersionString(const std::string& key);
// The same block: the program is a single module.
std::string GetApplicationVersionString(const std::string& key);

// Writes the program's FileVersion to the profile, section "Version", entry
// "FileVersion".
void StoreFileVersion();
// The profile's "Version"/"FileVersion", empty when absent.
std::string ReadStoredFileVersion();

// -1 on this system: none of the codes of the older platform applies, so the
// progress dialog never lingers.
int GetOsVersionCode();

}  // namespace GT
