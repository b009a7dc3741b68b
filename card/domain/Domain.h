// The application domain: the one object that owns the card in memory, the
// controller that works on it and the player, with the preferences the
// program remembers between runs ("Preference/..." in the settings file).
//
// Everything it needs from outside comes through seams, so that it runs
// headless in tests: the audio facade through the maker given to the
// constructor, the settings profile and the message boxes through the
// installed interface factory (card/interface/Factories.h), the pictures through the
// factory given to AssembleDomain. User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include <boost/shared_ptr.hpp>

#include "card/files/Model.h"
#include "card/operations/Controller.h"
#include "card/operations/ControllerFactory.h"
#include "card/playback/Player.h"
#include "sound/streams/AudioDeviceFacade.h"
#include "ui/core/StateBitmap.h"

namespace KD {

// Buffer times read from the settings are capped here: a hand-edited value
// would otherwise make playback allocate without bound.
constexpr double kMaximumBufferTime = 10.0;
constexpr double kDefaultRingBufferTime = 0.18;
constexpr double kDefaultDeviceBufferTime = 0.06;

class CDomain {
public:
    // Makes the facade; may throw (std::exception) when audio cannot start.
    using FFacadeMaker = std::function<boost::shared_ptr<SL::IAudioDeviceFacade>()>;

    // On the PortAudio facade (CreateAudioFacade).
    CDomain();
    // Card type 2, then the facade, then the player on it. When the maker
    // throws, a warning box (through KD::CreateTextDialog) shows the error's
    // text, and the domain goes on without a facade: its player plays
    // nothing (every playback shows message 13). A maker that returns an
    // empty pointer gives the same player without a box.
    explicit CDomain(const FFacadeMaker& makeFacade);
    // Releases the player, then the controller, then the model.
    ~CDomain();
    // Gives the player the audio output the maker makes, as the constructor
    // does (a throwing maker shows the same box and leaves the player
    // silent), with the player's device-buffer time on the new output
    // device. Lets the program start its audio output in the background and
    // attach it once it is ready.
    void AttachAudio(const FFacadeMaker& makeFacade);
    CDomain(const CDomain&) = delete;
    CDomain& operator=(const CDomain&) = delete;

    int GetCardType() const { return m_cardType; }
    // Empty until AssembleDomain.
    const boost::shared_ptr<CModel>& GetModel() const { return m_model; }
    const boost::shared_ptr<AController>& GetController() const { return m_controller; }
    // Never empty.
    const boost::shared_ptr<CPlayer>& GetPlayer() const { return m_player; }
    // The audio start-up error shown at construction, empty when audio started.
    const std::string& GetAudioError() const { return m_audioError; }

    void SetModel(const boost::shared_ptr<CModel>& model) { m_model = model; }
    void SetController(const boost::shared_ptr<AController>& controller) {
        m_controller = controller;
    }

private:
    // The maker's facade; on a throw the error is kept and shown in a box.
    boost::shared_ptr<SL::IAudioDeviceFacade> MakeFacade(const FFacadeMaker& makeFacade);

    int m_cardType;
    boost::shared_ptr<CModel> m_model;
    boost::shared_ptr<AController> m_controller;
    boost::shared_ptr<CPlayer> m_player;
    std::string m_audioError;
};

// PortAudio's facade with its default host API, or the DirectSound host API
// where PortAudio offers one. Throws SL::CPaAudioDeviceFacade::CError when
// PortAudio cannot be initialised.
boost::shared_ptr<SL::IAudioDeviceFacade> CreateAudioFacade();

// Start-up, in this order: the message table; the pictures "Background" and
// "Pads64" from the factory's folder (a picture that does not load stays
// unloaded); a new model of the domain's card type and its controller; then
// the preferences: the model's volume name and bank (a bank outside the
// card's banks becomes 0), and, when "Preference/LoadsBufferTime" is above 0,
// the ring and device buffer times (each taken when above 0, capped at
// kMaximumBufferTime; otherwise 0.18 s and 0.06 s), stored in the player and
// its output device's buffer factory.
void AssembleDomain(UL::IStateBitmapFactory& factory, CDomain& domain);

// At exit: stops playback (message 13 when that fails), writes the volume
// name, the bank and both buffer times (15 digits after the point), and
// releases the pictures. "Preference/LoadsBufferTime" is never written.
void SavePreferences(CDomain& domain);

}  // namespace KD
