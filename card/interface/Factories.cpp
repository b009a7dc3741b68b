/*
 * Keeps one current factory for the process and makes progress bars, text dialogs and profiles
 * through it. The free Create functions ask whichever factory is installed at the moment of the
 * call, and the default one serves until another is installed.
 */
#include "card/interface/Factories.h"

#include <boost/make_shared.hpp>

namespace KD {
namespace {

class CSilentTextDialog : public UL::ATextDialog, public UL::ITextDialog {
public:
    int Show(int, int, const std::string&) override { return RESULT_CANCEL; }
};

// Built on first use and returned by reference, so InstallInterfaceFactory can exchange it in
// place.
boost::shared_ptr<IInterfaceFactory>& CurrentFactory() {
    static boost::shared_ptr<IInterfaceFactory> factory =
        boost::make_shared<CDefaultInterfaceFactory>();
    return factory;
}

}  // namespace

boost::shared_ptr<GT::IProgress> CDefaultInterfaceFactory::CreateProgressBar() {
    return boost::make_shared<GT::IProgress>();
}

boost::shared_ptr<UL::ITextDialog> CDefaultInterfaceFactory::CreateTextDialog() {
    return boost::make_shared<CSilentTextDialog>();
}

boost::shared_ptr<GT::IProfile> CDefaultInterfaceFactory::CreateProfile() {
    return boost::make_shared<GT::CIniProfile>();
}

boost::shared_ptr<IInterfaceFactory> InstallInterfaceFactory(
    boost::shared_ptr<IInterfaceFactory> factory) {
    if (!factory)
        factory = boost::make_shared<CDefaultInterfaceFactory>();
    // After the swap the parameter holds the former factory, which a caller can keep and install
    // again later.
    CurrentFactory().swap(factory);
    return factory;
}

boost::shared_ptr<GT::IProfile> CreateProfile() {
    return CurrentFactory()->CreateProfile();
}
boost::shared_ptr<GT::IProgress> CreateProgressBar() {
    return CurrentFactory()->CreateProgressBar();
}
boost::shared_ptr<UL::ITextDialog> CreateTextDialog() {
    return CurrentFactory()->CreateTextDialog();
}

}  // namespace KD
