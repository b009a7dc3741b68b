// What the card controllers tell the window about: every refresh re-reads the
// controller's model, which is already up to date when it is called.
#pragma once

namespace KD {

class IView {
public:
    virtual ~IView() = default;
    // Rebuild the drive list and select the card's drive (the view calls this
    // itself; controllers never do).
    virtual void RefreshDrives() = 0;
    // The banks of the card with the selected one, or an empty, disabled list
    // when no card is selected.
    virtual void RefreshBanks() = 0;
    // Light the pads that hold a sample and mark the selected one.
    virtual void RefreshPads() = 0;
    // Importing needs a selected pad.
    virtual void RefreshImportButton() = 0;
    // A notification between the two button refreshes; views may ignore it.
    virtual void RefreshReserved() = 0;
    // Deleting needs a selected pad that holds a sample.
    virtual void RefreshDeleteButton() = 0;
};

}  // namespace KD
