// The application domain, headless: start-up assembly with the preferences
// it reads, what it writes at exit, the controller of each card type, a
// failed audio start-up, pictures that load or not, and Convert All on the
// domain's own controller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "card/domain/Domain.h"
#include "card/domain/Pads.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerKd330.h"
#include "card/operations/ControllerKd770mx.h"
#include "card/operations/ConvertAll.h"
#include "kd770_support.h"
#include "toolkit/Profile.h"
#include "toolkit/tests/support/test_support.h"
#include "ui_fakes.h"

namespace {

namespace fs = std::filesystem;
using uifakes::CFakeBitmapFactory;
using uifakes::CTestInterfaceFactory;

// Passed by address as the domain's audio opener. It returns an empty pointer and does not throw,
// which gives a domain without a warning box; the tests of a failed start pass an opener that
// throws instead.
boost::shared_ptr<SL::IAudioDeviceFacade> NoFacade() {
    return boost::shared_ptr<SL::IAudioDeviceFacade>();
}

class DomainTest : public kdtest::CCardTest {
protected:
    void SetUp() override {
        CCardTest::SetUp();
        settings = root + "/settings.ini";
        factory = boost::make_shared<CTestInterfaceFactory>(settings);
        // The factory has to be in place before a test constructs its CDomain, since the
        // constructor can already show a box. The test's own pointer lets it read the boxes
        // afterwards.
        KD::InstallInterfaceFactory(factory);
    }
    void TearDown() override {
        // The two pictures are held outside the domain and outlive it. Without the resets the next
        // test would find the pictures of this one.
        KD::GetPadBitmap().reset();
        KD::GetBackgroundBitmap().reset();
        CCardTest::TearDown();
    }
    void Store(const std::string& key, const std::string& value) {
        // A key is written as section and name, so "Preference/BankId" becomes BankId below
        // [Preference]. The profile is a temporary that ends with the statement; the domain reads
        // the same file through its own factory.
        GT::CIniProfile(settings).WriteString(key, value);
    }
    std::string Stored(const std::string& key) {
        return GT::CIniProfile(settings).GetString(key, "<none>");
    }

    std::string settings;
    boost::shared_ptr<CTestInterfaceFactory> factory;
    // The last argument says whether loading succeeds. With false the tests run the path of
    // missing pictures unless they bring a factory of their own.
    CFakeBitmapFactory pictures{UL::CSize(44, 44), UL::CSize(216, 162), false};
};

TEST_F(DomainTest, FirstRunTakesTheDefaultsAndWritesThemAtExit) {
    // Construction gives the card type and the player. The model stays empty until AssembleDomain,
    // so code that runs between the two must not use it.
    KD::CDomain domain(&NoFacade);
    EXPECT_EQ(domain.GetCardType(), KD::kCardKd770mx);
    EXPECT_FALSE(domain.GetModel());
    ASSERT_TRUE(domain.GetPlayer());
    KD::AssembleDomain(pictures, domain);

    // The pictures did not load; the assembly went on.
    EXPECT_EQ(pictures.created, (std::vector<std::string>{"Background/1/v", "Pads64/64/v"}));
    // A picture that failed to load still leaves a bitmap object behind, with a frame size of 0 by
    // 0, so code that asks for the size needs no null check.
    ASSERT_TRUE(KD::GetPadBitmap());
    EXPECT_EQ(KD::GetPadBitmap()->GetFrameSize(), UL::CSize(0, 0));
    EXPECT_EQ(uifakes::PadPicture()->loadedFrom, "/pictures/");
    ASSERT_TRUE(domain.GetModel());
    EXPECT_EQ(domain.GetModel()->descriptor.GetType(), KD::kCardKd770mx);
    EXPECT_EQ(domain.GetModel()->volumeName, "");
    EXPECT_EQ(domain.GetModel()->bankId, 0);
    // The cast checks the concrete class behind AController. The checks after it make sure that
    // the controller points at the domain's own model and player and not at copies, while its view
    // stays null.
    ASSERT_TRUE(dynamic_cast<KD::CControllerKd770mx*>(domain.GetController().get()));
    EXPECT_EQ(domain.GetController()->GetModel(), domain.GetModel().get());
    EXPECT_EQ(domain.GetController()->GetPlayer(), domain.GetPlayer().get());
    EXPECT_EQ(domain.GetController()->GetDomain(), &domain);
    EXPECT_EQ(domain.GetController()->GetView(), nullptr);
    EXPECT_DOUBLE_EQ(domain.GetPlayer()->GetRingBufferTime(), 0.18);
    EXPECT_DOUBLE_EQ(domain.GetPlayer()->GetDeviceBufferTime(), 0.06);
    EXPECT_DOUBLE_EQ(domain.GetPlayer()->GetDevice()->GetBufferFactory()->GetBufferTime(), 0.06);
    EXPECT_TRUE(factory->boxes.empty());

    KD::SavePreferences(domain);
    // The whole file is compared, so the order of the keys and the fifteen decimals count: 0.18 is
    // written as 0.180000000000000. LoadsBufferTime is absent because saving does not create it.
    EXPECT_EQ(kdtest::ReadFile(settings),
              "[Preference]\nVolumeName=\nBankId=0\nRingBufferTime=0.180000000000000\n"
              "DeviceBufferTime=0.060000000000000\n");
}

TEST_F(DomainTest, StoredPreferences) {
    // One row is a settings file and what comes of it. The expected bank serves twice, for the
    // model after assembly and for the text saved at exit: a stored 12 gives 0 in both.
    const struct {
        std::vector<std::pair<std::string, std::string>> stored;
        const char* volume;
        int bank;
        double ring, device;
        const char* ringAtExit;
    } cases[] = {
        // Without LoadsBufferTime the stored times are not read, and the
        // default overwrites them at exit.
        {{{"Preference/RingBufferTime", "0.5"}}, "", 0, 0.18, 0.06, "0.180000000000000"},
        {{{"Preference/LoadsBufferTime", "0"}, {"Preference/RingBufferTime", "0.5"}},
         "",
         0,
         0.18,
         0.06,
         "0.180000000000000"},
        {{{"Preference/LoadsBufferTime", "1"},
          {"Preference/RingBufferTime", "0.5"},
          {"Preference/DeviceBufferTime", "-1"}},
         "",
         0,
         0.5,
         0.06,
         "0.500000000000000"},
        // A hand-edited time is capped; text that does not parse keeps the default.
        {{{"Preference/LoadsBufferTime", "1"},
          {"Preference/RingBufferTime", "1e9"},
          {"Preference/DeviceBufferTime", "fast"}},
         "",
         0,
         10.0,
         0.06,
         "10.000000000000000"},
        {{{"Preference/VolumeName", "/media/u/CARD"}, {"Preference/BankId", "9"}},
         "/media/u/CARD",
         9,
         0.18,
         0.06,
         "0.180000000000000"},
        // A bank outside the card's ten becomes bank A.
        {{{"Preference/BankId", "12"}}, "", 0, 0.18, 0.06, "0.180000000000000"},
        {{{"Preference/BankId", "-3"}}, "", 0, 0.18, 0.06, "0.180000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.front().first + "=" + c.stored.front().second);
        // Each row needs an empty file. The row before the volume row leaves LoadsBufferTime=1 and
        // a saved ring time of 10; read again, they would give 10.0 where that row expects the
        // default 0.18.
        fs::remove(settings);
        for (const auto& [key, value] : c.stored)
            Store(key, value);
        // A new domain per row, so no buffer time or bank of the previous row is carried over in
        // memory.
        KD::CDomain domain(&NoFacade);
        KD::AssembleDomain(pictures, domain);
        EXPECT_EQ(domain.GetModel()->volumeName, c.volume);
        EXPECT_EQ(domain.GetModel()->bankId, c.bank);
        EXPECT_DOUBLE_EQ(domain.GetPlayer()->GetRingBufferTime(), c.ring);
        EXPECT_DOUBLE_EQ(domain.GetPlayer()->GetDeviceBufferTime(), c.device);
        KD::SavePreferences(domain);
        // Compared as text, because the file holds the formatted number: a stored 1e9 is capped to
        // 10 and comes back as 10.000000000000000.
        EXPECT_EQ(Stored("Preference/RingBufferTime"), c.ringAtExit);
        EXPECT_EQ(Stored("Preference/BankId"), std::to_string(c.bank));
        // Read, never written: it stays as the user left it.
        std::string loads = "<none>";
        for (const auto& [key, value] : c.stored)
            if (key == "Preference/LoadsBufferTime")
                loads = value;
        EXPECT_EQ(Stored("Preference/LoadsBufferTime"), loads);
    }
}

TEST_F(DomainTest, AStoredBankOfTwelveStartsTheCardOnBankA) {
    MakeCard();
    Store("Preference/VolumeName", card);
    Store("Preference/BankId", "12");
    KD::CDomain domain(&NoFacade);
    KD::AssembleDomain(pictures, domain);
    KD::CModel& model = *domain.GetModel();
    // The bank was already corrected during assembly, so this call gets 0 and not the stored 12.
    // Selecting the real card must then succeed and leave both the bank and the volume name as
    // they are.
    ASSERT_TRUE(domain.GetController()->SelectDrive(model.volumeName, model.bankId, true));
    EXPECT_EQ(model.bankId, 0);
    EXPECT_EQ(model.volumeName, card);
}

TEST_F(DomainTest, ControllerOfEachCardType) {
    KD::CDomain domain(&NoFacade);
    // Two card types share one controller class: kCardKd770 and kCardKd330 both get a
    // CControllerKd330. The models are declared before the controllers made from them and so
    // outlive them.
    KD::CModel first(KD::kCardKd770);
    KD::CModel sibling(KD::kCardKd330);
    KD::CModel target(KD::kCardKd770mx);
    EXPECT_TRUE(
        dynamic_cast<KD::CControllerKd330*>(KD::CreateController(&domain, &first, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<KD::CControllerKd330*>(
        KD::CreateController(&domain, &sibling, nullptr).get()));
    // This overload takes the card type from the model. The domain, model and player are handed
    // over as raw pointers, and the checks below expect the same addresses back.
    const boost::shared_ptr<KD::AController> made =
        KD::CreateController(&domain, &target, domain.GetPlayer().get());
    EXPECT_TRUE(dynamic_cast<KD::CControllerKd770mx*>(made.get()));
    EXPECT_EQ(made->GetDomain(), &domain);
    EXPECT_EQ(made->GetPlayer(), domain.GetPlayer().get());
    EXPECT_EQ(made->GetModel(), &target);
    // The overload with an explicit type returns an empty pointer for a type it does not know,
    // even though the model given is a valid one. Callers have to test the result.
    for (int type : {3, -1, 100})
        EXPECT_FALSE(KD::CreateController(type, &domain, &target, nullptr)) << type;
    // Without a model there is no type to choose by, and the result is again an empty pointer.
    EXPECT_FALSE(KD::CreateController(&domain, nullptr, nullptr));
}

TEST_F(DomainTest, AFailedAudioStartShowsABoxAndTheDomainPlaysNothing) {
    KD::CDomain domain([]() -> boost::shared_ptr<SL::IAudioDeviceFacade> {
        throw std::runtime_error("Device unavailable");
    });
    // An ASSERT, since the lines below index boxes[0] and would read past an empty vector if no
    // box had been shown.
    ASSERT_EQ(factory->boxes.size(), 1u);
    EXPECT_EQ(factory->boxes[0].buttons, UL::ITextDialog::BUTTONS_OK);
    EXPECT_EQ(factory->boxes[0].icon, UL::ITextDialog::ICON_WARNING);
    EXPECT_NE(factory->boxes[0].text.find("Device unavailable"), std::string::npos);
    EXPECT_EQ(domain.GetAudioError(), "Device unavailable");

    // Assembly runs as usual after the failed start, and the player still has a device object to
    // ask. Playing then ends in a message and not in a crash.
    KD::AssembleDomain(pictures, domain);
    ASSERT_TRUE(MakeSine(Input("tone.wav"), "wavpcm", 44100, 16, 1, 4410));
    kdtest::ClearShownMessages();
    domain.GetPlayer()->PlayFile(Input("tone.wav"));
    EXPECT_FALSE(domain.GetPlayer()->GetDevice()->IsPlaying());
    EXPECT_EQ(kdtest::ShownMessages(), std::vector<int>{KD::MSG_PLAYBACK_FAILED});
    KD::SavePreferences(domain);  // the exit still writes the preferences
    EXPECT_EQ(Stored("Preference/DeviceBufferTime"), "0.060000000000000");
}

// The warning speaks the user's language, as every other text does.
TEST_F(DomainTest, TheAudioWarningIsInTheMessageLanguage) {
    struct Case {
        const char* language;
        const char* text;
    } cases[] = {
        {"ja_JP.UTF-8",
         "オーディオ出力を開始できませんでした: Device unavailable\n再生せずに続けます。"},
        {"en_GB.UTF-8",
         "Audio output could not be started: Device unavailable\nThe program goes on without "
         "playback."},
    };
    const char* saved = std::getenv("LANGUAGE");
    // Copied at once, because the pointer from getenv may become invalid when setenv changes the
    // variable. The pointer itself is kept just to tell an unset variable from an empty one.
    const std::string before = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the domain is built, since its constructor composes the warning. The final 1
        // replaces a value that is already there, which the second pass needs.
        setenv("LANGUAGE", c.language, 1);
        // Both passes share one factory. Without this the second pass would count two boxes and
        // compare the first, Japanese one.
        factory->boxes.clear();
        KD::CDomain domain([]() -> boost::shared_ptr<SL::IAudioDeviceFacade> {
            throw std::runtime_error("Device unavailable");
        });
        ASSERT_EQ(factory->boxes.size(), 1u);
        EXPECT_EQ(factory->boxes[0].text, c.text);
    }
    // The environment belongs to the whole process, so a variable that was unset before is removed
    // again and not left behind as an empty string.
    if (saved)
        setenv("LANGUAGE", before.c_str(), 1);
    else
        unsetenv("LANGUAGE");
}

TEST_F(DomainTest, PicturesThatLoadGiveTheirFrameSizes) {
    // Here loading succeeds, so the frame sizes given to the factory come through, where the
    // fixture's own pictures would give 0 by 0.
    CFakeBitmapFactory loading(UL::CSize(44, 44), UL::CSize(216, 162), true);
    KD::CDomain domain(&NoFacade);
    KD::AssembleDomain(loading, domain);
    EXPECT_EQ(KD::GetPadBitmap()->GetFrameSize(), UL::CSize(44, 44));
    EXPECT_EQ(KD::GetBackgroundBitmap()->GetFrameSize(), UL::CSize(216, 162));
}

// Convert All with the domain's own controller, whose two working
// controllers come from KD::CreateController.
class DomainConvertAllTest : public kdtest::CFirstGenerationTest {
protected:
    void SetUp() override {
        CFirstGenerationTest::SetUp();
        factory = boost::make_shared<CTestInterfaceFactory>(root + "/settings.ini");
        // Installed after the base set-up, which provides root, and before the test builds its
        // domain.
        KD::InstallInterfaceFactory(factory);
    }
    void TearDown() override {
        KD::GetPadBitmap().reset();
        KD::GetBackgroundBitmap().reset();
        CFirstGenerationTest::TearDown();
    }
    boost::shared_ptr<CTestInterfaceFactory> factory;
};

TEST_F(DomainConvertAllTest, ConvertsOntoTheDomainsCard) {
    MakeCard();
    MakeSourceCard();
    // The first two numbers are bank and pad on the source card. The conversion moves the banks up
    // by two: bank 0 pad 0 arrives as bank 2 pad 0, and bank 1 pad 4 as bank 3 pad 4.
    AddSourcePad(0, 0, 1, 4000, false, 1);
    AddSourcePad(1, 4, 2, 3200, true, 2);
    CFakeBitmapFactory pictures(UL::CSize(44, 44), UL::CSize(216, 162));
    KD::CDomain domain(&NoFacade);
    KD::AssembleDomain(pictures, domain);
    KD::AController& controller = *domain.GetController();
    ASSERT_TRUE(controller.SelectDrive(card, 0, true));
    kdtest::ClearShownMessages();

    // The domain hands out the base class while Convert All takes the concrete controller. The
    // cast yields null for another card type, so it is checked before it is dereferenced.
    auto* target = dynamic_cast<KD::CControllerKd770mx*>(&controller);
    ASSERT_TRUE(target);
    EXPECT_EQ(KD::ConvertAllFromKd770Card(*target, sourceCard), KD::RESULT_DONE);
    EXPECT_TRUE(kdtest::ShownMessages().empty());
    const KD::CModel& model = *domain.GetModel();
    EXPECT_EQ(model.bankId, 2);  // bank C
    const KD::CTargetDescriptor descriptor(KD::kCardKd770mx);
    // A converted pad needs both halves, its record in the model and its sample file on the card.
    // Either alone would be a broken pad, so both are checked for both pads.
    EXPECT_TRUE(descriptor.HasSample(model.records[descriptor.GetPadIndex(2, 0)]));
    EXPECT_TRUE(descriptor.HasSample(model.records[descriptor.GetPadIndex(3, 4)]));
    EXPECT_TRUE(fs::exists(model.GetSampleFilePath(2, 0)));
    EXPECT_TRUE(fs::exists(model.GetSampleFilePath(3, 4)));
}

// Only a controller with a domain asks the factory for its progress dialog.
class CCountingFactory : public KD::CDefaultInterfaceFactory {
public:
    boost::shared_ptr<GT::IProgress> CreateProgressBar() override {
        // Counts the request, then lets the default factory make the dialog, so the controller
        // still gets a usable object.
        ++made;
        return KD::CDefaultInterfaceFactory::CreateProgressBar();
    }
    int made = 0;
};

TEST_F(DomainTest, OnlyAControllerWithADomainShowsAProgressDialog) {
    const auto counting = boost::make_shared<CCountingFactory>();
    // Replaces the factory that SetUp installed, before the domain is built.
    KD::InstallInterfaceFactory(counting);
    KD::CDomain domain(&NoFacade);
    KD::CModel headless(KD::kCardKd770mx);
    // With a null domain CreateProgress still returns an object, so callers need no null check,
    // but the count stays at 0. The same model with a domain raises it to 1.
    EXPECT_TRUE(KD::CreateController(nullptr, &headless, nullptr)->CreateProgress());
    EXPECT_EQ(counting->made, 0);
    EXPECT_TRUE(KD::CreateController(&domain, &headless, nullptr)->CreateProgress());
    EXPECT_EQ(counting->made, 1);
}

}  // namespace
