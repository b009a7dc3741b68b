// The About box, filled from the program's version block: the caption
// "About " + the description, the icon, the description, "Version " + the
// file version (with the build number from the product version while
// Control is held as the box opens) and the legal notice.
#pragma once

#include <QDialog>

namespace UL {

class CAboutDialog : public QDialog {
public:
    // iconId -1: the application's window icon. The control ids name
    // controls of the template; -1 is the first control with id -1.
    CAboutDialog(int templateId, int iconId, int iconControlId, int descriptionControlId,
                 int versionControlId, int legalControlId, QWidget* parent = nullptr);

    // The shown picture of the icon control (null when none).
    QImage GetIconImage() const;

protected:
    // Fills the controls; runs once, as the dialog is first shown.
    virtual void OnInitDialog();
    void showEvent(QShowEvent* event) override;

private:
    int m_iconId;
    int m_iconControlId;
    int m_descriptionControlId;
    int m_versionControlId;
    int m_legalControlId;
    QWidget* m_iconControl = nullptr;
    QWidget* m_descriptionControl = nullptr;
    QWidget* m_versionControl = nullptr;
    QWidget* m_legalControl = nullptr;
    bool m_initialised = false;
};

// The box the program shows: icon 128, template 32867, icon control -1,
// description 32825, version 32826, legal notice 32866.
class CAboutDialogA : public CAboutDialog {
public:
    CAboutDialogA(int iconId, int templateId, int iconControlId, int descriptionControlId,
                  int versionControlId, int legalControlId, QWidget* parent = nullptr)
        : CAboutDialog(templateId, iconId, iconControlId, descriptionControlId, versionControlId,
                       legalControlId, parent) {}
};

}  // namespace UL
