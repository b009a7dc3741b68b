/*
 * Sets up the program's working objects around one CDomain at start-up and saves their preferences
 * at exit. The constructor makes the player first, on whatever facade the maker delivers, because
 * AssembleDomain later hands that player to the controller as a bare pointer. AssembleDomain adds
 * the model and controller and copies the stored preferences into model and player;
 * SavePreferences reads them back from the same objects. Audio may also arrive late: the player
 * keeps the buffer times, so AttachAudio can pass the device time on to a new output device.
 */
#include "card/domain/Domain.h"

#include <algorithm>

#include "card/domain/Pads.h"
#include "card/interface/Factories.h"
#include "card/interface/Messages.h"
#include "card/operations/ControllerFactory.h"
#include "card/operations/ControllerKd330.h"
#include "card/operations/ControllerKd770mx.h"
#include "toolkit/MessageTable.h"
#include "toolkit/Numbers.h"
#include "ui/core/TextDialog.h"

namespace KD {
namespace {

const char* const kVolumeName = "Preference/VolumeName";
const char* const kBankId = "Preference/BankId";
const char* const kLoadsBufferTime = "Preference/LoadsBufferTime";
const char* const kRingBufferTime = "Preference/RingBufferTime";
const char* const kDeviceBufferTime = "Preference/DeviceBufferTime";

// A stored buffer time when it is above 0 (capped), else the default.
double ReadBufferTime(GT::IProfile& profile, const char* key, double defaultValue) {
    // A missing key reads as "0" and so takes the default, as a negative number does. With a
    // default of 0.18, a stored 25 gives 10, 0.5 stays 0.5 and -1 gives 0.18.
    const double stored = GT::ToReal(profile.GetString(key, "0").c_str());
    return stored > 0.0 ? std::min(stored, kMaximumBufferTime) : defaultValue;
}

std::string FormatBufferTime(double seconds) {
    return GT::FormatReal(seconds, 0, 15, 0);
}

}  // namespace

boost::shared_ptr<SL::IAudioDeviceFacade> CreateAudioFacade() {
    boost::shared_ptr<SL::CPaAudioDeviceFacade> facade(new SL::CPaAudioDeviceFacade());
    // PortAudio's DirectSound host API where it is offered (never on Linux);
    // otherwise the default stays.
    const std::string preferred = facade->GetHostApiName(paDirectSound);
    if (!preferred.empty())
        facade->SelectHostApi(preferred);
    return facade;
}

CDomain::CDomain() : CDomain(FFacadeMaker(&CreateAudioFacade)) {}

// MakeFacade runs in the body, not in the initialiser list: it writes m_audioError, which is
// declared after m_player and would not be constructed yet while m_player is initialised.
CDomain::CDomain(const FFacadeMaker& makeFacade) : m_cardType(kCardKd770mx) {
    m_player.reset(new CPlayer(MakeFacade(makeFacade)));
}

void CDomain::AttachAudio(const FFacadeMaker& makeFacade) {
    m_player->SetDevice(MakeFacade(makeFacade));
    const boost::shared_ptr<SL::IAudioOutDevice>& device = m_player->GetDevice();
    if (device && device->GetBufferFactory())
        device->GetBufferFactory()->SetBufferTime(m_player->GetDeviceBufferTime());
}

boost::shared_ptr<SL::IAudioDeviceFacade> CDomain::MakeFacade(const FFacadeMaker& makeFacade) {
    boost::shared_ptr<SL::IAudioDeviceFacade> facade;
    m_audioError.clear();
    try {
        // Calling an empty std::function throws std::bad_function_call, a std::exception, which
        // would bring up the warning box. The test makes an empty maker mean silence without a
        // box.
        if (makeFacade)
            facade = makeFacade();
    } catch (const std::exception& error) {
        m_audioError = error.what();
        if (m_audioError.empty())
            m_audioError = "unknown error";
    }
    if (!m_audioError.empty()) {
        // A musician whose sound is broken can still prepare a card. The
        // reason is the audio library's own text, in English either way.
        const bool japanese = GetMessageLanguage() == GT::CMessageTable::LANGUAGE_JAPANESE;
        const std::string text =
            japanese
                ? "オーディオ出力を開始できませんでした: " + m_audioError + "\n再生せずに続けます。"
                : "Audio output could not be started: " + m_audioError +
                      "\nThe program goes on without playback.";
        if (const boost::shared_ptr<UL::ITextDialog> dialog = CreateTextDialog())
            dialog->Show(UL::ITextDialog::BUTTONS_OK, UL::ITextDialog::ICON_WARNING, text);
    }
    return facade;
}

// The model goes last because the controller was created with a bare pointer to it.
CDomain::~CDomain() {
    m_player.reset();
    m_controller.reset();
    m_model.reset();
}

void AssembleDomain(UL::IStateBitmapFactory& factory, CDomain& domain) {
    InstallMessageTable();
    // A picture that cannot be loaded stays unloaded, without a message: the
    // window draws without it.
    static_cast<void>(LoadBackgroundBitmap(factory));
    static_cast<void>(LoadPadBitmap(factory));

    boost::shared_ptr<CModel> model(new CModel(domain.GetCardType()));
    domain.SetModel(model);
    domain.SetController(CreateController(&domain, model.get(), domain.GetPlayer().get()));

    const boost::shared_ptr<GT::IProfile> profile = CreateProfile();
    model->volumeName = profile->GetString(kVolumeName, std::string());
    const int bank = profile->GetInt(kBankId, 0);
    // The valid range depends on the card type, so the model has to exist before the stored bank
    // can be checked.
    model->bankId = bank >= 0 && bank < model->descriptor.GetBankCount() ? bank : 0;

    double ring = kDefaultRingBufferTime;
    double device = kDefaultDeviceBufferTime;
    // SavePreferences writes both buffer times at each exit, but they count at the next start only
    // if this switch is above 0.
    if (profile->GetInt(kLoadsBufferTime, 0) > 0) {
        ring = ReadBufferTime(*profile, kRingBufferTime, ring);
        device = ReadBufferTime(*profile, kDeviceBufferTime, device);
    }
    CPlayer& player = *domain.GetPlayer();
    player.SetRingBufferTime(ring);
    player.SetDeviceBufferTime(device);
    if (player.GetDevice() && player.GetDevice()->GetBufferFactory())
        player.GetDevice()->GetBufferFactory()->SetBufferTime(device);
}

void SavePreferences(CDomain& domain) {
    CPlayer& player = *domain.GetPlayer();
    player.Stop();
    const boost::shared_ptr<GT::IProfile> profile = CreateProfile();
    // Without a model, when AssembleDomain has not run, the stored volume name and bank stay as
    // they are.
    if (const boost::shared_ptr<CModel>& model = domain.GetModel()) {
        profile->WriteString(kVolumeName, model->volumeName);
        profile->WriteInt(kBankId, model->bankId);
    }
    profile->WriteString(kRingBufferTime, FormatBufferTime(player.GetRingBufferTime()));
    profile->WriteString(kDeviceBufferTime, FormatBufferTime(player.GetDeviceBufferTime()));
    if (const boost::shared_ptr<UL::CStateBitmap>& background = GetBackgroundBitmap())
        background->Free();
    if (const boost::shared_ptr<UL::CStateBitmap>& pads = GetPadBitmap())
        pads->Free();
}

}  // namespace KD
