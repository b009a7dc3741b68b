/*
 * Runs Qt's file dialog as a modal folder picker, with an optional root that limits the choice.
 * The constructor normalises the two paths, and DoModal builds the dialog, sets where it starts,
 * runs it and stores the result. The root is checked in three places: as the user moves between
 * folders, when the dialog is accepted, and on the final path. An empty root means no limit
 * throughout. The path and display name change only when DoModal returns 1.
 */
#include "ui/qt/DirectoryDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <vector>

#include "toolkit/Path.h"
#include "ui/qt/EventGuard.h"

namespace UL {
namespace {

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string FromQt(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The empty path is ruled out first, so an unset initial folder or root counts as no folder.
bool IsFolder(const std::string& path) {
    return !path.empty() && QFileInfo(ToQt(path)).isDir();
}

// Whether the path is the root folder or lies below it.
bool IsInside(const std::string& path, const std::string& root) {
    // No root, or the root of the file system, contains every path. The root "/" needs this case
    // because the test below looks for a '/' after the root's own text.
    if (root.empty() || GT::IsRootPath(root))
        return true;
    // The character after the root must be a '/', or a neighbour with a longer name would pass:
    // with the root "/data/a", "/data/a/b" is inside and "/data/ab" is not. This compares text
    // only, so the root must have no trailing '/'.
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// Moves every item of the grid one row down, so that row 0 is free.
void OpenTopRow(QGridLayout* grid) {
    struct CPlaced {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<CPlaced> placed;
    // Goes from the last item to the first, because taking an item out moves the indices of those
    // after it. The position is read before the item is taken, while the grid still knows it.
    for (int i = grid->count() - 1; i >= 0; --i) {
        CPlaced p{nullptr, 0, 0, 1, 1};
        grid->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(i);
        placed.push_back(p);
    }
    // The list was filled backwards, so walking it in reverse puts the items back in their first
    // order.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        grid->addItem(it->item, it->row + 1, it->column, it->rowSpan, it->columnSpan);
}

// Takes only an existing folder (inside the root, when there is one): a
// file's name typed in leaves the dialog open.
class CFolderOnlyDialog : public QFileDialog {
public:
    CFolderOnlyDialog(QWidget* owner, const std::string& root) : QFileDialog(owner), m_root(root) {}

protected:
    // Returning without the base call keeps the dialog open with the user's input in place.
    void accept() override {
        // A file named in the edit box is not taken as its folder.
        if (const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            const QString typed = edit->text().trimmed();
            // A relative name is resolved against the folder being shown, and an absolute one is
            // used as it is. A name that does not exist passes this test and is judged by the loop
            // below.
            const QFileInfo info(directory().absoluteFilePath(typed));
            if (!typed.isEmpty() && info.exists() && !info.isDir())
                return;
        }
        const QStringList chosen = selectedFiles();
        if (chosen.isEmpty())
            return;
        for (const QString& one : chosen) {
            // The path is cleaned before it is compared: with the root "/a", the text "/a/../b"
            // begins with "/a/" but names a folder outside it.
            const std::string path = FromQt(QDir::cleanPath(QFileInfo(one).absoluteFilePath()));
            if (!IsFolder(path) || !IsInside(path, m_root))
                return;
        }
        QFileDialog::accept();
    }

private:
    std::string m_root;
};

}  // namespace

CDirectoryDialog::CDirectoryDialog(const std::string& initialFolder, const std::string& root,
                                   const std::string& caption, const std::string& text,
                                   std::uint32_t flags, QWidget* owner)
    : m_caption(caption),
      m_text(text),
      m_path(GT::NormalizeTrailingBackslash(initialFolder, false)),
      m_flags(flags),
      m_owner(owner ? owner : QApplication::activeWindow()) {
    const std::string normalRoot = GT::NormalizeTrailingBackslash(root, false);
    // A root that is no existing folder is dropped, and the empty member then lets the user go
    // anywhere.
    if (IsFolder(normalRoot))
        m_root = normalRoot;
}

CDirectoryDialog::~CDirectoryDialog() = default;

int CDirectoryDialog::DoModal() {
    CFolderOnlyDialog dialog(m_owner, m_root);
    // The code below depends on Qt's own widgets: it hides a button found by name, adds a row to
    // the grid and overrides accept. A native dialog would offer none of these.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(ToQt(m_caption));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancel"));
    if (m_flags & FOLDER_NO_NEW_FOLDER_BUTTON) {
        if (QWidget* button = dialog.findChild<QWidget*>(QStringLiteral("newFolderButton")))
            button->hide();
    }
    if (!m_text.empty()) {
        // If the layout is not a grid, the prompt is left out and the dialog works without it.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            OpenTopRow(grid);
            auto* prompt = new QLabel(ToQt(m_text), &dialog);
            prompt->setObjectName(QStringLiteral("prompt"));
            prompt->setWordWrap(true);
            // The prompt takes the freed row 0 and spans all columns, so that it wraps at the full
            // width of the dialog.
            grid->addWidget(prompt, 0, 0, 1, grid->columnCount());
        }
    }
    if (!m_root.empty()) {
        dialog.setSidebarUrls({QUrl::fromLocalFile(ToQt(m_root))});
        // The user cannot leave the root.
        QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                         [this, &dialog](const QString& folder) {
                             GuardEvent([&] {
                                 // Leaving the root sends the user back to the root itself, not to
                                 // the folder shown before.
                                 if (!IsInside(FromQt(QDir(folder).absolutePath()), m_root))
                                     dialog.setDirectory(ToQt(m_root));
                             });
                         });
    }

    // The initial folder is shown selected in its parent folder.
    std::string start = IsFolder(m_path) ? m_path : m_root;
    // An existing initial folder outside the root gives way to the root.
    if (!start.empty() && !IsInside(start, m_root))
        start = m_root;
    // Reached when there is neither a usable initial folder nor a root.
    if (start.empty()) {
        dialog.setDirectory(QDir::home());
    } else if (GT::IsRootPath(start) || start == m_root) {
        // These folders are opened themselves: "/" has no parent, and the parent of the root would
        // lie outside it.
        dialog.setDirectory(ToQt(start));
    } else {
        const QFileInfo info(ToQt(start));
        // The start "/data/pads" opens "/data" with "pads" selected.
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }

    if (dialog.exec() != QDialog::Accepted)
        return 2;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return 2;
    const std::string path = GT::RemoveTrailingBackslash(
        FromQt(QDir::cleanPath(QFileInfo(chosen.front()).absoluteFilePath())));
    // The final path is tested once more after the dialog has closed, since the folder may have
    // gone in the meantime. Nothing has been stored yet, so a refusal leaves the initial path in
    // place.
    if (!IsFolder(path) || !IsInside(path, m_root))
        return 2;
    m_path = path;
    const std::size_t slash = path.rfind('/');
    // The root folder is its own display name, because the text after its only '/' would be empty.
    // "/data/pads" gives "pads".
    m_displayName = GT::IsRootPath(path) ? path : path.substr(slash + 1);
    return 1;
}

}  // namespace UL
