/*
 * Lays out a dialog from a template and fills its labels with the program's version texts. The
 * work is split in two: the constructor builds the controls and looks up the ones to fill by id,
 * and the first show event fills them through OnInitDialog. The control pointers link the two
 * steps and stay null when the template is not found, which the filling code tolerates.
 * GetIconImage therefore has a picture to return only after the dialog has been shown.
 */
#include "ui/qt/AboutDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "toolkit/Version.h"
#include "ui/adapters/DialogLayout.h"
#include "ui/core/AboutText.h"
#include "ui/core/DialogTemplates.h"
#include "ui/core/KeyboardState.h"
#include "ui/qt/EventGuard.h"
#include "ui/qt/Icons.h"

namespace UL {
namespace {

// Does nothing for a null control or one that is not a label, because the cast gives null for
// both. A template without one of the controls therefore needs no check by the caller.
void SetText(QWidget* control, const std::string& text) {
    if (auto* label = dynamic_cast<QLabel*>(control))
        label->setText(QString::fromStdString(text));
}

}  // namespace

CAboutDialog::CAboutDialog(int templateId, int iconId, int iconControlId, int descriptionControlId,
                           int versionControlId, int legalControlId, QWidget* parent)
    : QDialog(parent),
      m_iconId(iconId),
      m_iconControlId(iconControlId),
      m_descriptionControlId(descriptionControlId),
      m_versionControlId(versionControlId),
      m_legalControlId(legalControlId) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Without a template the dialog stays empty but usable: all control pointers keep their null
    // defaults, and the window's close button still works.
    if (const CDialogTemplateData* data = FindDialogTemplate(templateId)) {
        const platform::CDialogLayout layout = platform::LayOutDialog(*data, this);
        m_iconControl = layout.Find(m_iconControlId);
        m_descriptionControl = layout.Find(m_descriptionControlId);
        m_versionControl = layout.Find(m_versionControlId);
        m_legalControl = layout.Find(m_legalControlId);
        if (auto* ok = dynamic_cast<QPushButton*>(layout.Find(ID_OK)))
            connect(ok, &QPushButton::clicked, this, [this] { GuardEvent([this] { accept(); }); });
    }
}

void CAboutDialog::showEvent(QShowEvent* event) {
    if (!m_initialised) {
        // Set before the call, so that hiding and showing the dialog again does not fill it twice.
        // The filling waits for this event because a virtual call from the constructor would not
        // reach an override in a derived class.
        m_initialised = true;
        GuardEvent([this] { OnInitDialog(); });
    }
    // The base class gets the event after the filling, and gets it on every show, not just the
    // first.
    QDialog::showEvent(event);
}

void CAboutDialog::OnInitDialog() {
    const std::string description = GT::GetApplicationVersionString("FileDescription");
    setWindowTitle(QString::fromStdString(FormatAboutCaption(description)));

    QImage icon = m_iconId == -1 ? QApplication::windowIcon().pixmap(32, 32).toImage()
                                 : LoadIconImage(m_iconId);
    if (auto* label = dynamic_cast<QLabel*>(m_iconControl)) {
        if (!icon.isNull()) {
            // Shown at the standard icon size, its top left where the template puts it.
            icon = icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            label->setPixmap(QPixmap::fromImage(icon));
            // The label takes the size of the scaled picture, which may be less than 32 on one
            // side because the proportions are kept: a 64 by 32 picture becomes 32 by 16.
            label->resize(icon.size());
        }
    }
    SetText(m_descriptionControl, description);
    // The Control key is read at this moment, so pressing or releasing it later does not change
    // the version line.
    SetText(m_versionControl, FormatAboutVersion(GT::GetApplicationVersionString("FileVersion"),
                                                 GT::GetApplicationVersionString("ProductVersion"),
                                                 GetKeyboardState().IsControlDown()));
    SetText(m_legalControl, GT::GetApplicationVersionString("LegalCopyright"));
}

QImage CAboutDialog::GetIconImage() const {
    if (auto* label = dynamic_cast<QLabel*>(m_iconControl))
        return label->pixmap().toImage();
    return QImage();
}

}  // namespace UL
