// A folder picker over Qt's own (non-native) file dialog in folder mode:
// an initial folder that is shown selected, an optional root the user
// cannot leave, a caption and a prompt. Only folders can be chosen.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace UL {

// Flags, with the values the original folder browser gave them.
enum : std::uint32_t {
    FOLDER_ONLY_FILE_SYSTEM = 0x0001u,  // every folder here is one
    FOLDER_NEW_DIALOG_STYLE = 0x0040u,
    FOLDER_NO_NEW_FOLDER_BUTTON = 0x0200u,  // no button that makes a folder
};

class CDirectoryDialog {
public:
    // The initial folder loses a trailing '/' (the root stays "/"); so does
    // the root, which is ignored when empty or not an existing folder.
    // Without an owner, the active window is the owner.
    CDirectoryDialog(const std::string& initialFolder, const std::string& root,
                     const std::string& caption, const std::string& text, std::uint32_t flags,
                     QWidget* owner);
    virtual ~CDirectoryDialog();
    CDirectoryDialog(const CDirectoryDialog&) = delete;
    CDirectoryDialog& operator=(const CDirectoryDialog&) = delete;

    // 1 (OK) with the path and display name set, or 2 (Cancel); also 2 when
    // what was chosen is not an existing folder (inside the root, when one
    // is given).
    virtual int DoModal();

    // The initial folder, and after OK the chosen one, without a trailing
    // '/' (the root folder stays "/").
    const std::string& GetPath() const { return m_path; }
    // The chosen folder's own name ("/" for the root folder).
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::string& GetCaption() const { return m_caption; }
    const std::string& GetText() const { return m_text; }
    const std::string& GetRoot() const { return m_root; }

private:
    std::string m_caption;
    std::string m_text;
    std::string m_path;
    std::string m_root;  // empty: the whole file system
    std::string m_displayName;
    std::uint32_t m_flags;
    QWidget* m_owner;
};

}  // namespace UL
