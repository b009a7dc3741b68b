// The audio output attached to a domain after it was built, as a start-up
// that opens the audio output in the background does.
#include <gtest/gtest.h>

#include "card/domain/Domain.h"
#include "card/interface/Messages.h"
#include "controller_support.h"
#include "ui_fakes.h"

namespace {

using uifakes::CTestInterfaceFactory;

class DomainAudioAttach : public kdtest::CCardTest {
protected:
    void SetUp() override {
        CCardTest::SetUp();
        factory = boost::make_shared<CTestInterfaceFactory>(root + "/settings.ini");
        // Installed before a test builds its domain, so the warning boxes of that domain land in
        // factory->boxes, where they can be counted.
        KD::InstallInterfaceFactory(factory);
    }

    boost::shared_ptr<CTestInterfaceFactory> factory;
    uifakes::CLog log;
};

TEST_F(DomainAudioAttach, TheAttachedOutputPlaysAndAFailedOneShowsTheBox) {
    // An opener that returns an empty pointer is no failure: the domain is built with a player and
    // shows no box.
    KD::CDomain domain([] { return boost::shared_ptr<SL::IAudioDeviceFacade>(); });
    const KD::CPlayer* player = domain.GetPlayer().get();
    EXPECT_TRUE(factory->boxes.empty());

    auto* facade = new uifakes::CFakeFacade(&log);
    // The shared pointer made here takes ownership of the raw facade, so this opener may run once;
    // a second run would create a second owner and delete it twice. The checks below read
    // facade->device through the raw pointer and need the facade still owned.
    domain.AttachAudio([facade] { return boost::shared_ptr<SL::IAudioDeviceFacade>(facade); });
    EXPECT_EQ(domain.GetPlayer().get(), player) << "the same player, a new output";
    ASSERT_NE(facade->device, nullptr);
    EXPECT_EQ(domain.GetPlayer()->GetDevice().get(), facade->device);
    EXPECT_TRUE(factory->boxes.empty());
    EXPECT_TRUE(domain.GetAudioError().empty());

    // The exception stays inside AttachAudio; its what() text reaches the box and GetAudioError.
    domain.AttachAudio([]() -> boost::shared_ptr<SL::IAudioDeviceFacade> {
        throw std::runtime_error("Device unavailable");
    });
    ASSERT_EQ(factory->boxes.size(), 1u);
    EXPECT_EQ(factory->boxes[0].icon, UL::ITextDialog::ICON_WARNING);
    EXPECT_NE(factory->boxes[0].text.find("Device unavailable"), std::string::npos);
    EXPECT_EQ(domain.GetAudioError(), "Device unavailable");
    ASSERT_TRUE(MakeSine(Input("tone.wav"), "wavpcm", 44100, 16, 1, 4410));
    // Cleared so that the comparison below sees just what PlayFile reports.
    kdtest::ClearShownMessages();
    domain.GetPlayer()->PlayFile(Input("tone.wav"));
    EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_PLAYBACK_FAILED});
}

}  // namespace
