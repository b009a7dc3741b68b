// What the audio output device tells its listeners after each block.
#pragma once

#include <boost/any.hpp>

#include "toolkit/Event.h"

namespace SL {

class ISampleBuffer;

// The source is the device (as its SL::CAudioDeviceBase pointer).
class CAudioDeviceEvent : public GT::CEvent {
public:
    static constexpr int INPUT_BLOCK = 0;
    static constexpr int OUTPUT_BLOCK = 1;

    CAudioDeviceEvent(const boost::any& source, int kind, ISampleBuffer* buffer)
        : GT::CEvent(source), m_kind(kind), m_buffer(buffer) {}
    ~CAudioDeviceEvent() override = default;

    // 1 for an output block, 0 for an input block.
    int GetKind() const { return m_kind; }
    // The referential buffer over the block; valid only during the listener call.
    ISampleBuffer* GetBuffer() const { return m_buffer; }

private:
    int m_kind;
    ISampleBuffer* m_buffer;
};

// Called from the audio callback thread after each block.
class IAudioDeviceEventListener {
public:
    virtual ~IAudioDeviceEventListener() = default;
    virtual void OnAudioDeviceEvent(const CAudioDeviceEvent& event) = 0;
};

}  // namespace SL
