// File dialogs over Qt's own (non-native) file dialog.
//
// UL::CFileDialog stands where the platform's file dialog stood: it keeps the
// dialog's settings (open or save, flags, filter text and index, initial
// folder and file, default extension, title, panel template), runs the dialog
// and tells derived classes of its events: the panel was made
// (OnInitDialog), the folder changed (OnFolderChange), the selection changed
// (OnFileNameChange). A panel template, when enabled, is laid out from the
// program's template data and put below the dialog's own controls.
//
// Filters match case-insensitively and "*.*" matches every file, names
// without a dot included (ui/core/FileFilter.h): the dialog's own filtering is
// switched off and a proxy model filters instead.
//
// UL::CFileDialogA adds the program's rules: filters built from (description,
// pattern) entries, the folder, file and filter index remembered in the
// settings under keys the caller names, and the current folder in the caption.
//
// Paths are POSIX paths with '/'; no length is imposed on them.
#pragma once

#include <QFileDialog>
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/core/FileFilter.h"

class QWidget;

namespace UL {

class CFileNameFilterModel;

// Dialog flags, as the settings structure of the original dialogs named them.
enum : std::uint32_t {
    FILE_OVERWRITE_PROMPT = 0x00000002u,  // a save asks before replacing a file
    FILE_HIDE_READ_ONLY = 0x00000004u,    // no read-only box (Qt's dialog has none)
    FILE_ENABLE_HOOK = 0x00000020u,       // events reach the derived class
    FILE_ENABLE_TEMPLATE = 0x00000040u,   // the panel template is shown
    FILE_PATH_MUST_EXIST = 0x00000800u,
    FILE_MUST_EXIST = 0x00001000u,  // only an existing file can be chosen
    FILE_EXPLORER = 0x00080000u,
    FILE_ENABLE_SIZING = 0x00800000u,  // the dialog can be resized
};

// Results of DoModal.
enum : int { DIALOG_RESULT_OK = 1, DIALOG_RESULT_CANCEL = 2 };

class CFileDialog {
public:
    CFileDialog(bool open, QWidget* parent);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // Runs the dialog modally: DIALOG_RESULT_OK or DIALOG_RESULT_CANCEL.
    virtual int DoModal();

    bool IsOpenDialog() const { return m_open; }

    // The settings the dialog is run with.
    std::uint32_t GetDialogFlags() const { return m_flags; }
    void SetDialogFlags(std::uint32_t flags) { m_flags = flags; }
    const std::string& GetFilterText() const { return m_filterText; }
    void SetFilterText(const std::string& text) { m_filterText = text; }
    // One-based; an index out of range selects the first filter.
    int GetDialogFilterIndex() const { return m_filterIndex; }
    void SetDialogFilterIndex(int index) { m_filterIndex = index; }
    const std::string& GetInitialDirectory() const { return m_initialDirectory; }
    void SetInitialDirectory(const std::string& folder) { m_initialDirectory = folder; }
    const std::string& GetInitialFileName() const { return m_initialFileName; }
    void SetInitialFileName(const std::string& name) { m_initialFileName = name; }
    // Without a leading '.'.
    const std::string& GetDefaultSuffix() const { return m_defaultSuffix; }
    void SetDefaultSuffix(const std::string& suffix) { m_defaultSuffix = suffix; }
    const std::string& GetDialogTitle() const { return m_title; }
    void SetDialogTitle(const std::string& title) { m_title = title; }
    // 0: no panel.
    int GetTemplateId() const { return m_templateId; }
    void SetTemplateId(int id) { m_templateId = id; }

    // While the dialog runs, the item selected last (file or folder; empty
    // when nothing is); after OK, the chosen file.
    std::string GetPathName() const;
    // The chosen file's name without its folder.
    std::string GetFileName() const;
    // The folder the dialog shows (while it runs), or showed last.
    std::string GetFolderPath() const;

    // Qt's dialog, made at the first DoModal (null before) and kept until the
    // object goes; tests drive it through its widgets.
    QFileDialog* GetDialog() const { return m_dialog.data(); }
    // The panel made from the template, null without one.
    QWidget* GetPanel() const { return m_panel; }
    // A control of the panel by its template id, null when there is none.
    QWidget* GetPanelControl(int id) const;
    // The wildcards the shown filter matches with.
    const std::vector<std::string>& GetActiveWildcards() const;

protected:
    // The panel has been made; the dialog is not shown yet.
    virtual void OnInitDialog() {}
    virtual void OnFolderChange() {}
    virtual void OnFileNameChange() {}
    // The panel got its size (when the dialog is shown and at every resize).
    virtual void OnPanelResize() {}

    // Sets the dialog's caption while it runs.
    void SetCaption(const std::string& caption);

private:
    void MakeDialog();
    void MakePanel();
    void ApplyFilter(int position);
    void FolderChanged();
    void SelectionChanged(const std::string& path);
    // A name in the name field (typed, or pre-selected when the dialog
    // opens) that names an existing file selects that file.
    void NameEntered(const QString& name);

    bool m_open;
    QWidget* m_parent;
    std::uint32_t m_flags = 0;
    std::string m_filterText;
    int m_filterIndex = 1;
    std::string m_initialDirectory;
    std::string m_initialFileName;
    std::string m_defaultSuffix;
    std::string m_title;
    int m_templateId = 0;

    // Owned here; the pointer clears itself should a parent window delete it.
    QPointer<QFileDialog> m_dialog;
    CFileNameFilterModel* m_filterModel = nullptr;  // owned by the dialog
    QWidget* m_panel = nullptr;                     // owned by the dialog
    std::vector<std::pair<int, QWidget*>> m_panelControls;
    std::vector<CFilterItem> m_filters;
    bool m_running = false;
    bool m_nameConnected = false;
    bool m_closing = false;  // the dialog is being destroyed: no more events
    std::string m_currentPath;
    std::string m_chosenPath;
    std::string m_shownFolder;
};

class CFileDialogA : public CFileDialog {
public:
    // Null texts count as empty. Flags 0 give the defaults (SetFlags).
    CFileDialogA(bool open, const char* defaultExtension, const char* fileName, std::uint32_t flags,
                 const char* filter, const char* title, QWidget* parent);
    ~CFileDialogA() override;

    // 0 gives the defaults: FILE_ENABLE_SIZING | FILE_MUST_EXIST |
    // FILE_HIDE_READ_ONLY for an open dialog, FILE_ENABLE_SIZING |
    // FILE_PATH_MUST_EXIST | FILE_OVERWRITE_PROMPT | FILE_HIDE_READ_ONLY for a
    // save dialog. FILE_EXPLORER | FILE_ENABLE_HOOK is always added.
    void SetFlags(std::uint32_t flags);
    std::uint32_t GetFlags() const { return GetDialogFlags(); }
    // '|'-separated filter text; null (or an empty string) gives
    // "All Files (*.*)|*.*|".
    void SetFilter(const char* text);
    void SetFilter(const std::string& text);
    void SetFilterEntries(const std::vector<CFilterEntry>& entries);
    // Null gives "Open" for an open dialog, "Save As" for a save dialog.
    void SetTitle(const char* title);
    void SetInitialFolder(const std::string& folder);
    void SetFileName(const std::string& name);
    // A leading '.' is dropped.
    void SetDefaultExtension(const std::string& extension);
    void SetTemplate(int id) { SetTemplateId(id); }
    void SetFilterIndex(int index) { SetDialogFilterIndex(index); }
    int GetFilterIndex() const { return GetDialogFilterIndex(); }

    // Remember the key and take the stored value (the default when absent)
    // as the initial folder, file name or filter index.
    void SetFolderKey(const std::string& section, const std::string& entry,
                      const std::string& defaultValue);
    void SetFileKey(const std::string& section, const std::string& entry,
                    const std::string& defaultValue);
    void SetFilterKey(const std::string& section, const std::string& entry, int defaultValue);

    // Runs the dialog, then stores the folder last shown and the filter
    // index (after OK and Cancel alike) and, after OK, the chosen file's name
    // without its folder, each under its key when the key's section and
    // entry are both given.
    int DoModal() override;

    const std::string& GetTitle() const { return GetDialogTitle(); }
    // The initial folder, then the folder last shown.
    const std::string& GetFolder() const { return m_folder; }

protected:
    // The caption becomes title + " - " + the folder with a trailing '/'.
    void OnFolderChange() override;

private:
    struct CKey {
        std::string section;
        std::string entry;
        bool IsSet() const { return !section.empty() && !entry.empty(); }
    };

    std::string m_folder;
    CKey m_folderKey;
    CKey m_fileKey;
    CKey m_filterKey;
};

}  // namespace UL
