/*
 * Files and pads are opened differently but meet in the private Play, which wraps the source and
 * hands the chain to the device. SetDevice always leaves a device in place, which is why the other
 * methods use it without a null test. Starting a playback does not notify the observers; that
 * takes a separate call to NotifyObservers.
 */
#include "card/playback/Player.h"

#include <boost/any.hpp>

#include "card/files/CardSampleFiles.h"
#include "card/interface/Messages.h"
#include "sound/files/FileSampleIterator.h"
#include "sound/streams/BitDepthDecorator.h"
#include "sound/streams/RingDecorator.h"
#include "sound/streams/StereoDecorator.h"

namespace KD {

CPlayer::CPlayer(const boost::shared_ptr<SL::IAudioDeviceFacade>& facade)
    : m_observers(new GT::CMvcObservableComponent()) {
    SetDevice(facade);
}

CPlayer::~CPlayer() {
    m_observers.reset();
    m_device.reset();
    m_facade.reset();
}

void CPlayer::SetDevice(const boost::shared_ptr<SL::IAudioDeviceFacade>& facade) {
    // The constructor also comes through here, when there is no device yet.
    if (m_device && m_device->IsPlaying())
        Stop();
    // The old device must go before the facade it points to is replaced.
    m_device.reset();
    m_facade = facade;
    if (m_facade) {
        m_device.reset(
            m_facade->CreateOutputDevice(m_facade->GetDefaultOutputDeviceName()).release());
    }
    if (!m_device) {
        // Without a facade there is nothing to play on; this device refuses
        // every format, so callers may still ask it and stop it.
        m_device.reset(new SL::CPaAudioOutDevice(std::string(), nullptr));
    }
}

boost::shared_ptr<SL::IInputSampleIterator> CPlayer::BuildOutputChain(
    const boost::shared_ptr<SL::IInputSampleIterator>& source) const {
    // The ring buffer wraps the source directly, so the filler thread does the slow reading and
    // the conversions work on buffered data.
    boost::shared_ptr<SL::IInputSampleIterator> chain =
        SL::MakeRingBufferingDecorator(source, m_ringBufferTime, FILLER_PRIORITY);
    if (!chain)
        return chain;
    // Only one channel is widened; any other count passes through unchanged.
    if (chain->GetAttribute().GetChannels() == 1) {
        chain = SL::MakeStereoDecorator(chain);
        if (!chain)
            return chain;
    }
    return SL::MakeBitDepthConvertDecorator<SL::INTEGER16>(chain,
                                                           chain->GetAttribute().GetBitDepth());
}

void CPlayer::Play(const boost::shared_ptr<SL::IInputSampleIterator>& source, bool checkFormat) {
    if (!source) {
        ShowMessage(MSG_PLAYBACK_FAILED);
        return;
    }
    const boost::shared_ptr<SL::IInputSampleIterator> chain = BuildOutputChain(source);
    // The order matters: the device is asked to play only when a chain exists and any requested
    // format check has passed.
    if (!chain || (checkFormat && !m_device->IsFormatSupported(chain->GetAttribute())) ||
        !m_device->Play(chain)) {
        ShowMessage(MSG_PLAYBACK_FAILED);
    }
}

void CPlayer::PlayFile(const std::string& path) {
    // A request during playback is dropped silently, neither queued nor reported.
    if (m_device->IsPlaying())
        return;
    SL::CFileSampleIteratorFactory factory;
    // The opened iterator is not tested here, because Play reports an empty one.
    Play(factory.OpenInputSampleIterator(path), true);
}

void CPlayer::PlayPad(const std::vector<std::string>& paths, bool lofi, int frames) {
    if (m_device->IsPlaying())
        return;
    boost::shared_ptr<CCardInputIterator> pad = OpenCardSampleFiles(paths, lofi, frames);
    // The decorator is built around the old iterator before reset replaces the pointer. A pad that
    // failed to open skips this and is reported by Play.
    if (pad && lofi)
        pad.reset(new CSampleIteratorLofiDecorator(pad));
    // Play checks the format itself and reports it as a failure.
    Play(pad, false);
}

void CPlayer::Stop() {
    if (!m_device->Stop())
        ShowMessage(MSG_PLAYBACK_FAILED);
}

void CPlayer::AddObserver(const boost::shared_ptr<GT::IMvcObserver>& observer) {
    m_observers->Add(0, observer);
}

void CPlayer::NotifyObservers() {
    // Observers must cast to exactly CPlayer*, since boost::any does not convert to a base-class
    // pointer.
    m_observers->Notify(boost::any(this), boost::any(), boost::any());
}

}  // namespace KD
