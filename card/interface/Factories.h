// The user-interface objects the card logic asks for, made by an installable
// factory: the application installs the windowed one, tests install fakes.
#pragma once

#include <boost/shared_ptr.hpp>

#include "toolkit/Profile.h"
#include "toolkit/Progress.h"
#include "ui/core/TextDialog.h"

namespace KD {

class IInterfaceFactory {
public:
    virtual ~IInterfaceFactory() = default;
    virtual boost::shared_ptr<GT::IProgress> CreateProgressBar() = 0;
    virtual boost::shared_ptr<UL::ITextDialog> CreateTextDialog() = 0;
    virtual boost::shared_ptr<GT::IProfile> CreateProfile() = 0;
};

// What the card logic gets without a user interface: a progress that does
// nothing, a text dialog that shows nothing and answers as a closed box
// (RESULT_CANCEL, so no question is ever taken as agreed), and the settings
// file profile.
class CDefaultInterfaceFactory : public IInterfaceFactory {
public:
    boost::shared_ptr<GT::IProgress> CreateProgressBar() override;
    boost::shared_ptr<UL::ITextDialog> CreateTextDialog() override;
    boost::shared_ptr<GT::IProfile> CreateProfile() override;
};

// Makes the factory current and returns the one it replaces; an empty
// pointer restores the default. User-interface thread only.
boost::shared_ptr<IInterfaceFactory> InstallInterfaceFactory(
    boost::shared_ptr<IInterfaceFactory> factory);

// A new settings profile (sections and entries joined by '/').
boost::shared_ptr<GT::IProfile> CreateProfile();
// A new progress dialog for one long operation.
boost::shared_ptr<GT::IProgress> CreateProgressBar();
// A new message box for one question or warning.
boost::shared_ptr<UL::ITextDialog> CreateTextDialog();

}  // namespace KD
