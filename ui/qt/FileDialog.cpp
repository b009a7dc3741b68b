/*
 * Runs Qt's file dialog behind a set of stored settings and virtual hooks. DoModal makes the
 * dialog when there is none, writes the settings into it, runs it, and reads the folder, filter
 * and chosen file back. Signals end in FolderChanged and SelectionChanged, which store the new
 * path before they call the hook and do nothing once m_closing is set. CFileDialogA surrounds this
 * with remembered values: its key setters load them before the run and its DoModal stores them
 * afterwards.
 */
#include "ui/qt/FileDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <utility>

#include "toolkit/Path.h"
#include "toolkit/Profile.h"
#include "ui/adapters/DialogLayout.h"
#include "ui/core/DialogTemplate.h"
#include "ui/qt/EventGuard.h"

namespace UL {

namespace {

// Passing the length keeps a zero byte inside the text, which would otherwise end it.
QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string FromQt(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// Filters the dialog's files by the program's rules; folders always pass.
class CFileNameFilterModel : public QSortFilterProxyModel {
public:
    explicit CFileNameFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {}

    // The rows already shown were judged by the old patterns; invalidateFilter makes the proxy
    // test them again.
    void SetWildcards(const std::vector<std::string>& wildcards) {
        m_wildcards = wildcards;
        invalidateFilter();
    }
    const std::vector<std::string>& GetWildcards() const { return m_wildcards; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QModelIndex index = files->index(sourceRow, 0, sourceParent);
        // Folders are tested before names, so a folder "cards" can still be entered while the
        // filter is "*.bin".
        if (files->isDir(index))
            return true;
        return MatchesAnyWildcard(FromQt(files->fileName(index)), m_wildcards);
    }

private:
    std::vector<std::string> m_wildcards;
};

// Tells the dialog object when its panel was resized.
class CPanelResizeFilter : public QObject {
public:
    CPanelResizeFilter(QObject* parent, std::function<void()> onResize)
        : QObject(parent), m_onResize(std::move(onResize)) {}

protected:
    // The callback runs before the panel handles the event itself, but the panel's geometry
    // already has the new size. The event is then passed on, so the panel still gets it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            GuardEvent([this] { m_onResize(); });
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onResize;
};

// -- CFileDialog -----------------------------------------------------------

CFileDialog::CFileDialog(bool open, QWidget* parent) : m_open(open), m_parent(parent) {}

CFileDialog::~CFileDialog() {
    // The dialog may still report selection or folder changes while it goes;
    // none reaches a half-destroyed object.
    m_closing = true;
    // The pointer is null when DoModal never ran or a parent window deleted the dialog first, and
    // deleting null does nothing. The proxy model and the panel are children of the dialog and go
    // with it.
    delete m_dialog.data();
}

// After Cancel this is empty, because DoModal clears m_chosenPath before the run and fills it only
// on OK.
std::string CFileDialog::GetPathName() const {
    return m_running ? m_currentPath : m_chosenPath;
}

// For "/media/sd/A.PGM" the last slash is at 9, so the name starts at 10 and is "A.PGM". A path
// without a slash is returned whole.
std::string CFileDialog::GetFileName() const {
    const std::string path = GetPathName();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CFileDialog::GetFolderPath() const {
    return m_shownFolder;
}

QWidget* CFileDialog::GetPanelControl(int id) const {
    for (const auto& control : m_panelControls)
        if (control.first == id)
            return control.second;
    return nullptr;
}

// The result is a reference, so the case without a model needs an empty list that outlives the
// call.
const std::vector<std::string>& CFileDialog::GetActiveWildcards() const {
    static const std::vector<std::string> none;
    return m_filterModel ? m_filterModel->GetWildcards() : none;
}

void CFileDialog::SetCaption(const std::string& caption) {
    if (m_dialog)
        m_dialog->setWindowTitle(ToQt(caption));
}

void CFileDialog::MakeDialog() {
    m_dialog = new QFileDialog(m_parent);
    QFileDialog& dialog = *m_dialog;
    // The proxy model, the grid layout and the child widgets looked up by name exist only in Qt's
    // own dialog, not in the desktop's native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The proxy does the filtering; it must be in place before a folder loads.
    m_filterModel = new CFileNameFilterModel(&dialog);
    // This call also makes the dialog's file model the source of the proxy, so sourceModel() can
    // be used only after it.
    dialog.setProxyModel(m_filterModel);

    // Every change of the folder shown, including the dialog's own when Open
    // is pressed on a folder (which reports no entered folder).
    if (auto* files = qobject_cast<QFileSystemModel*>(m_filterModel->sourceModel())) {
        QObject::connect(files, &QFileSystemModel::rootPathChanged, &dialog,
                         [this](const QString&) { GuardEvent([this] { FolderChanged(); }); });
    }
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [this](const QString& path) {
        GuardEvent([this, &path] { SelectionChanged(FromQt(path)); });
    });
    // The dialog sets its own name filters when the user picks a filter; this
    // signal comes after that, so the proxy's rules take over again.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [this](const QString&) {
        GuardEvent([this] {
            if (m_closing)
                return;
            // The position in the list is used rather than the filter's text, so two filters with
            // the same text stay apart.
            const auto* types = m_dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ApplyFilter(types ? types->currentIndex() : 0);
        });
    });
}

// Called at every run, but a panel once made is kept, so a template set after that has no effect.
// When the template cannot be used the dialog runs without a panel, and the next run tries again.
void CFileDialog::MakePanel() {
    if (m_panel || m_templateId == 0 || !(m_flags & FILE_ENABLE_TEMPLATE))
        return;
    // The panel is made only from a template that reads back whole from its
    // binary encoding, as the form views read theirs.
    CDialogTemplate readBack;
    const CDialogTemplateData* data = FindDialogTemplate(m_templateId);
    auto* grid = qobject_cast<QGridLayout*>(m_dialog->layout());
    if (!data || !grid || !readBack.Load(m_templateId))
        return;
    m_panel = new QWidget(m_dialog.data());
    m_panel->setObjectName(QStringLiteral("panel%1").arg(m_templateId));
    const platform::CDialogLayout layout = platform::LayOutDialog(*data, m_panel);
    m_panelControls = layout.GetControls();
    // As wide as the dialog, as high as the template.
    const int height = layout.GetClientSize().height();
    m_panel->setMinimumSize(0, height);
    m_panel->setMaximumSize(QWIDGETSIZE_MAX, height);
    // Rows count from zero, so rowCount() is the first free row: below a grid of 3 rows the panel
    // goes into row 3, across all columns.
    grid->addWidget(m_panel, grid->rowCount(), 0, 1, grid->columnCount());
    m_panel->installEventFilter(new CPanelResizeFilter(m_panel, [this] {
        if (!m_closing)
            OnPanelResize();
    }));
}

// The position counts from zero; one out of range, -1 included, gives the proxy an empty pattern
// list.
void CFileDialog::ApplyFilter(int position) {
    if (!m_dialog || m_closing)
        return;
    // Every file passes the dialog's own model; the proxy decides.
    if (auto* files = qobject_cast<QFileSystemModel*>(m_filterModel->sourceModel()))
        files->setNameFilters(QStringList());
    if (position >= 0 && position < static_cast<int>(m_filters.size()))
        m_filterModel->SetWildcards(m_filters[static_cast<std::size_t>(position)].patterns);
    else
        m_filterModel->SetWildcards({});
}

// The folder is read from the dialog and not from the signal, so DoModal can call this directly
// for the first folder.
void CFileDialog::FolderChanged() {
    if (m_closing)
        return;
    m_shownFolder = FromQt(m_dialog->directory().absolutePath());
    OnFolderChange();
}

// A relative name is taken from the folder shown: in "/media/sd", "../hd/A.PGM" becomes
// "/media/hd/A.PGM". While the text names no existing file, the last selection stays current and
// no hook is called.
void CFileDialog::NameEntered(const QString& name) {
    if (!m_running || m_closing || name.isEmpty())
        return;
    const QString path = QDir::cleanPath(m_dialog->directory().absoluteFilePath(name));
    // Typing on after a match must not read the same file again.
    if (QFileInfo(path).isFile() && FromQt(path) != m_currentPath)
        SelectionChanged(FromQt(path));
}

void CFileDialog::SelectionChanged(const std::string& path) {
    if (m_closing)
        return;
    m_currentPath = path;
    OnFileNameChange();
}

// The dialog is reused by later runs, so every setting is written into it again each time. The
// steps depend on their order: filters before ApplyFilter, initial folder and file before the
// hooks, and the results only after exec returns.
int CFileDialog::DoModal() {
    if (!m_dialog)
        MakeDialog();
    MakePanel();
    QFileDialog& dialog = *m_dialog;
    dialog.setWindowTitle(ToQt(m_title));
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // FILE_MUST_EXIST counts for an open dialog only; a save dialog accepts a new name whatever
    // the flags say.
    dialog.setFileMode((m_open && (m_flags & FILE_MUST_EXIST)) ? QFileDialog::ExistingFile
                                                               : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(m_flags & FILE_OVERWRITE_PROMPT));
    dialog.setSizeGripEnabled((m_flags & FILE_ENABLE_SIZING) != 0);
    dialog.setDefaultSuffix(ToQt(m_defaultSuffix));

    // A filter text that yields no filter is replaced by the one for all files. The names given to
    // the dialog keep the order of m_filters, because a position in its filter list is used as an
    // index into m_filters.
    m_filters = ParseFilterText(m_filterText);
    if (m_filters.empty())
        m_filters = ParseFilterText(AllFilesFilterText());
    QStringList names;
    for (const CFilterItem& filter : m_filters)
        names << ToQt(filter.display);
    dialog.setNameFilters(names);
    const int position = FilterPositionOfIndex(m_filterIndex, names.size());
    if (position >= 0)
        dialog.selectNameFilter(names[position]);
    // Setting and selecting name filters above loads the dialog's own patterns into its file
    // model, so this has to come after them.
    ApplyFilter(position);

    // The dialog makes its own widgets late: the name field exists by now.
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // The connection lasts from one run to the next; a second one would report each edit twice.
    // The signal textEdited comes only from the user's typing, so a preselected name is passed to
    // NameEntered separately below.
    if (name && !m_nameConnected) {
        QObject::connect(name, &QLineEdit::textEdited, &dialog, [this](const QString& text) {
            GuardEvent([this, &text] { NameEntered(text); });
        });
        m_nameConnected = true;
    }

    if (!m_initialDirectory.empty())
        dialog.setDirectory(ToQt(m_initialDirectory));
    // This follows the folder because a file given with an absolute path moves the dialog to that
    // file's own folder.
    if (!m_initialFileName.empty())
        dialog.selectFile(ToQt(m_initialFileName));

    // Drops the result of an earlier run and any selection reported during the set-up.
    m_currentPath.clear();
    m_chosenPath.clear();
    // Set before the hooks run, so that GetPathName gives them the current selection and
    // NameEntered does not turn the preselected file away.
    m_running = true;
    // Each hook has a guard of its own, so one that throws does not keep the next one, or the
    // dialog itself, from running.
    GuardEvent([this] { OnInitDialog(); });
    // The dialog reports its first folder as a change, as the user's later ones.
    GuardEvent([this] { FolderChanged(); });
    // The file it opens with selected is reported as a later choice would be.
    if (!m_initialFileName.empty()) {
        // These paths are absolute, and NameEntered leaves an absolute path in place. A
        // preselected name without a file behind it is not reported.
        const QStringList selected = dialog.selectedFiles();
        if (!selected.isEmpty())
            GuardEvent([this, &selected] { NameEntered(selected.front()); });
    }

    const int result = dialog.exec() == QDialog::Accepted ? DIALOG_RESULT_OK : DIALOG_RESULT_CANCEL;
    m_running = false;
    // Read once more after the run, without calling OnFolderChange.
    m_shownFolder = FromQt(dialog.directory().absolutePath());
    const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    const int chosenFilter =
        types ? types->currentIndex() : names.indexOf(dialog.selectedNameFilter());
    // The index is kept after Cancel too; it stays as it was when no position could be found.
    if (chosenFilter >= 0)
        m_filterIndex = FilterIndexOfPosition(chosenFilter);
    if (result == DIALOG_RESULT_OK) {
        const QStringList files = dialog.selectedFiles();
        m_chosenPath = files.isEmpty() ? std::string() : FromQt(files.front());
    }
    return result;
}

// -- CFileDialogA ----------------------------------------------------------

CFileDialogA::CFileDialogA(bool open, const char* defaultExtension, const char* fileName,
                           std::uint32_t flags, const char* filter, const char* title,
                           QWidget* parent)
    : CFileDialog(open, parent) {
    // Null is replaced before a std::string is made from it, which would be undefined; the filter
    // and title setters take null themselves. SetFlags needs IsOpenDialog, which the base
    // constructor has already settled.
    SetDefaultExtension(defaultExtension ? defaultExtension : "");
    SetFileName(fileName ? fileName : "");
    SetFlags(flags);
    SetFilter(filter);
    SetTitle(title);
}

CFileDialogA::~CFileDialogA() = default;

// Flags other than 0 replace the defaults and are not added to them: an open dialog given only
// FILE_ENABLE_TEMPLATE loses FILE_MUST_EXIST and accepts new names. With 0 an open dialog gets
// 0x00801004, and the two fixed flags make it 0x00881024.
void CFileDialogA::SetFlags(std::uint32_t flags) {
    if (flags == 0)
        flags = IsOpenDialog() ? (FILE_ENABLE_SIZING | FILE_MUST_EXIST | FILE_HIDE_READ_ONLY)
                               : (FILE_ENABLE_SIZING | FILE_PATH_MUST_EXIST |
                                  FILE_OVERWRITE_PROMPT | FILE_HIDE_READ_ONLY);
    SetDialogFlags(flags | FILE_EXPLORER | FILE_ENABLE_HOOK);
}

void CFileDialogA::SetFilter(const char* text) {
    SetFilterText((text && *text) ? std::string(text) : AllFilesFilterText());
}

void CFileDialogA::SetFilter(const std::string& text) {
    SetFilter(text.empty() ? nullptr : text.c_str());
}

void CFileDialogA::SetFilterEntries(const std::vector<CFilterEntry>& entries) {
    SetFilter(BuildFilterText(entries));
}

// Only null asks for the default; an empty string is kept as an empty title.
void CFileDialogA::SetTitle(const char* title) {
    // Without a title of its own the dialog has the toolkit's, in the user's language.
    SetDialogTitle(title ? std::string(title)
                         : FromQt(QCoreApplication::translate(
                               "QFileDialog", IsOpenDialog() ? "Open" : "Save As")));
}

// m_folder is set as well, so GetFolder has an answer before the first run.
void CFileDialogA::SetInitialFolder(const std::string& folder) {
    m_folder = folder;
    SetInitialDirectory(folder);
}

void CFileDialogA::SetFileName(const std::string& name) {
    SetInitialFileName(name);
}

void CFileDialogA::SetDefaultExtension(const std::string& extension) {
    // One dot is dropped at most: ".pgm" gives "pgm", "..pgm" gives ".pgm".
    SetDefaultSuffix((!extension.empty() && extension[0] == '.') ? extension.substr(1) : extension);
}

// The stored value is read at once, so of this call and SetInitialFolder the later one decides the
// folder. A key with an empty section or entry is still read here, but DoModal does not write to
// it.
void CFileDialogA::SetFolderKey(const std::string& section, const std::string& entry,
                                const std::string& defaultValue) {
    m_folderKey = CKey{section, entry};
    SetInitialFolder(GT::GetProfileString(section, entry, defaultValue));
}

void CFileDialogA::SetFileKey(const std::string& section, const std::string& entry,
                              const std::string& defaultValue) {
    m_fileKey = CKey{section, entry};
    SetFileName(GT::GetProfileString(section, entry, defaultValue));
}

void CFileDialogA::SetFilterKey(const std::string& section, const std::string& entry,
                                int defaultValue) {
    m_filterKey = CKey{section, entry};
    SetFilterIndex(GT::GetProfileInt(section, entry, defaultValue));
}

int CFileDialogA::DoModal() {
    // The base run comes first because it updates the filter index, the file name and, through
    // OnFolderChange, m_folder, which are stored below.
    const int result = CFileDialog::DoModal();
    // Remembered choices are a convenience: one that cannot be stored is not
    // worth a message, and the dialog opens with its defaults next time.
    if (m_folderKey.IsSet())
        static_cast<void>(GT::WriteProfileString(m_folderKey.section, m_folderKey.entry, m_folder));
    // After Cancel GetFileName is empty, and storing it would wipe out the remembered name.
    if (result == DIALOG_RESULT_OK && m_fileKey.IsSet())
        static_cast<void>(
            GT::WriteProfileString(m_fileKey.section, m_fileKey.entry, GetFileName()));
    if (m_filterKey.IsSet())
        static_cast<void>(
            GT::WriteProfileInt(m_filterKey.section, m_filterKey.entry, GetFilterIndex()));
    return result;
}

// An empty folder is ignored, so it cannot replace the one to be remembered. SetCaption changes
// the window's title and not the stored one, so folders do not pile up in the caption: "Open" and
// "/media/sd" give "Open - /media/sd/".
void CFileDialogA::OnFolderChange() {
    const std::string folder = GetFolderPath();
    if (folder.empty())
        return;
    m_folder = folder;
    SetCaption(GetTitle() + " - " + GT::NormalizeTrailingBackslash(m_folder, true));
}

}  // namespace UL
