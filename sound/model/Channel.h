// Channels: the samples of one sample-format code with an entity block and a
// channel block; the null channel keeps a range and the blocks only.
#pragma once

#include "sound/model/AttributeBlocks.h"
#include "sound/model/Entity.h"
#include "sound/model/Enumerations.h"
#include "sound/model/LocatableBuffer.h"
#include "sound/model/Selection.h"

#include <boost/shared_ptr.hpp>

namespace SL {

class IChannel : public IEntity, public GT::INullable, public virtual ILocatable2D {
public:
    ~IChannel() override = default;
    IChannel* Clone() const override = 0;
    bool IsEqual(const CObject& other) const override = 0;

    // The part every channel shares: attributes, range and envelope as the
    // selection chooses. Typed channels add their samples after it.
    virtual void CopyFrom(const IChannel& source, const CSelection& selection);
    virtual CWaveFormat GetWaveFormat() const = 0;
    virtual void SetValue1(double v) = 0;
    virtual double GetValue1() const = 0;
    virtual void SetPan(double v) = 0;
    virtual double GetPan() const = 0;
    virtual void SetLevel(double v) = 0;
    virtual double GetLevel() const = 0;
    // The channel shares the given envelope; an empty pointer is ignored.
    virtual void SetEnvelope(boost::shared_ptr<CEnvelope> envelope) = 0;
    virtual boost::shared_ptr<CEnvelope> GetEnvelope() const = 0;
    virtual const CEnvelope* GetEnvelopePtr() const = 0;
    virtual CEnvelope* GetEnvelopePtr() = 0;

protected:
    IChannel() = default;
    IChannel(const IChannel& o) : ILocatable2D(o), IEntity(o), GT::INullable(o) {}
};

// Serves the channel-block operations of IChannel from a block of its own.
class AChannelImplement : public CEntityImplement<IChannel> {
public:
    CWaveFormat GetWaveFormat() const override { return m_channel->waveFormat; }
    void SetValue1(double v) override { m_channel->value1 = v; }
    double GetValue1() const override { return m_channel->value1; }
    void SetPan(double v) override { m_channel->pan = v; }
    double GetPan() const override { return m_channel->pan; }
    void SetLevel(double v) override { m_channel->level = v; }
    double GetLevel() const override { return m_channel->level; }
    void SetEnvelope(boost::shared_ptr<CEnvelope> envelope) override {
        if (envelope)
            m_channel->envelope = envelope;
    }
    boost::shared_ptr<CEnvelope> GetEnvelope() const override { return m_channel->envelope; }
    const CEnvelope* GetEnvelopePtr() const override { return m_channel->envelope.get(); }
    CEnvelope* GetEnvelopePtr() override { return m_channel->envelope.get(); }

protected:
    explicit AChannelImplement(const CWaveFormat& format);
    AChannelImplement(const AChannelImplement& other);
    ~AChannelImplement() override;

    // The channel block's correction, then the domain's channel description.
    void CorrectBlocks();
    bool BlocksValid() const;
    bool BlocksEqual(const AChannelImplement& other) const;

    boost::shared_ptr<AChannel> m_channel;
};

// The channel of sample-format code N. Instances exist for the ten codes.
template <BitDepthCode N>
class CChannel : public CLocatableBuffer<ElementTypeOf<N>>, public AChannelImplement {
public:
    using Element = ElementTypeOf<N>;
    using Buffer = CLocatableBuffer<Element>;
    static constexpr BitDepthCode CODE = N;

    explicit CChannel(CWaveFormat format);
    CChannel(const CChannel& other, bool copySamples);
    CChannel(const CChannel& other) : CChannel(other, true) {}
    CChannel& operator=(const CChannel&) = delete;
    ~CChannel() override;

    CChannel* Clone() const override;
    bool IsEqual(const CObject& other) const override;
    void Correct() override;
    bool IsValid() const override;
    void CopyFrom(const IChannel& source, const CSelection& selection) override;
    bool IsNull() const override { return false; }

    using Buffer::GetRange;
    using Buffer::SetRange;
};

class CNullChannel : public AChannelImplement {
public:
    explicit CNullChannel(CWaveFormat format);
    CNullChannel(const CNullChannel& other);
    CNullChannel& operator=(const CNullChannel&) = delete;
    ~CNullChannel() override;

    CNullChannel* Clone() const override { return new CNullChannel(*this); }
    bool IsEqual(const CObject& other) const override;
    void Correct() override;
    bool IsValid() const override;
    bool IsNull() const override { return true; }
    void SetRange(const CLocationRange& range) override { m_range = range; }
    CLocationRange GetRange() const override { return m_range; }

private:
    CLocationRange m_range;
};

// The channel factory of code N.
template <BitDepthCode N>
boost::shared_ptr<IChannel> CreateChannel(CWaveFormat format);

// The default factory of untyped collections.
boost::shared_ptr<IChannel> CreateNullChannel(CWaveFormat format);

// One code a line: clang-format cannot settle a list of macro calls.
// clang-format off
#define KD_SL_FOR_EACH_CODE(X) \
    X(INTEGER8S)               \
    X(INTEGER8)                \
    X(INTEGER16)               \
    X(INTEGER24)               \
    X(INTEGER32)               \
    X(FLOAT32)                 \
    X(FLOAT64)                 \
    X(COMPLEX32)               \
    X(COMPLEX64)               \
    X(POINT64)
// clang-format on

#define KD_SL_EXTERN_CHANNEL(code)        \
    extern template class CChannel<code>; \
    extern template boost::shared_ptr<IChannel> CreateChannel<code>(CWaveFormat);
KD_SL_FOR_EACH_CODE(KD_SL_EXTERN_CHANNEL)
#undef KD_SL_EXTERN_CHANNEL

}  // namespace SL
