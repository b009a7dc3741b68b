/*
 * Answers version queries from constants built into the program and keeps a copy of the file
 * version in the profile. StoreFileVersion and ReadStoredFileVersion share one section and entry
 * name, which must stay equal for the stored text to be found again.
 */
#include "toolkit/Version.h"

#include "KdVersion.h"
#include "toolkit/Profile.h"

namespace GT {

std::string GetExecutableVersionString(const std::string& key) {
    // Keys must match exactly, upper and lower case included.
    if (key == "FileVersion")
        return KdVersion::kFileVersion;
    if (key == "ProductVersion")
        return KdVersion::kProductVersion;
    if (key == "FileDescription")
        return KdVersion::kFileDescription;
    if (key == "LegalCopyright")
        return KdVersion::kLegalCopyright;
    return std::string();
}

std::string GetApplicationVersionString(const std::string& key) {
    return GetExecutableVersionString(key);
}

void StoreFileVersion() {
    // A version that was not stored only shows the first-run layout again.
    static_cast<void>(
        WriteProfileString("Version", "FileVersion", GetExecutableVersionString("FileVersion")));
}

std::string ReadStoredFileVersion() {
    return GetProfileString("Version", "FileVersion", std::string());
}

int GetOsVersionCode() {
    return -1;
}

}  // namespace GT
