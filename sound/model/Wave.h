// Waves: a typed channel collection with an entity block and a wave block.
#pragma once

#include "sound/model/AttributeBlocks.h"
#include "sound/model/ChannelCollection.h"
#include "sound/model/Entity.h"
#include "sound/model/Enumerations.h"
#include "sound/model/LocatableBuffer.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SL {

// The format-independent face of a wave, so that callers can hold any sample format through one
// pointer. The element format is fixed when the wave is made and has no setter; the original bit
// depth is separate data that can be changed. In CWave the number setters store what they get, and
// bad values stay until Correct is called.
class IWave : public IEntity, public ILocatable2D {
public:
    using CIntPair = std::pair<int, int>;
    using CDoublePair = std::pair<double, double>;

    ~IWave() override = default;
    // Returns a new object that the caller has to delete; the narrower return type spares a cast.
    IWave* Clone() const override = 0;

    virtual CBitDepth GetBitDepth() const = 0;
    virtual CWaveFormat GetWaveFormat() const = 0;
    virtual void SetSampleRate(double rate) = 0;
    virtual double GetSampleRate() const = 0;
    virtual void SetOriginalBitDepth(CBitDepth depth) = 0;
    virtual CBitDepth GetOriginalBitDepth() const = 0;
    // In a new wave block the three keys start at 60.0 and the three numbers below at 120.0.
    virtual void SetKey1(double v) = 0;
    virtual void SetKey2(double v) = 0;
    virtual void SetKey3(double v) = 0;
    virtual double GetKey1() const = 0;
    virtual double GetKey2() const = 0;
    virtual double GetKey3() const = 0;
    virtual void SetNumber1(double v) = 0;
    virtual void SetNumber2(double v) = 0;
    virtual void SetNumber3(double v) = 0;
    virtual double GetNumber1() const = 0;
    virtual double GetNumber2() const = 0;
    virtual double GetNumber3() const = 0;
    // The wave block's Correct leaves the pair as it is, so (-1, -1) survives, whereas a negative
    // single integer becomes 0.
    virtual void SetIntegerPair(const CIntPair& v) = 0;
    virtual CIntPair GetIntegerPair() const = 0;
    virtual void SetInteger(int v) = 0;
    virtual int GetInteger() const = 0;
    // The text is split at line feeds, and each line gets one back on reading: "a\nb" is returned
    // as "a\nb\n".
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() const = 0;
    // Hands out the stored lines themselves, so edits take effect at once and bypass the splitting
    // in SetText.
    virtual std::vector<std::string>& GetTextLines() = 0;
    virtual void SetWaveString1(const std::string& s) = 0;
    virtual const std::string& GetWaveString1() const = 0;
    virtual void SetWaveString2(const std::string& s) = 0;
    virtual const std::string& GetWaveString2() const = 0;
    virtual void SetDoublePair1(const CDoublePair& v) = 0;
    virtual CDoublePair GetDoublePair1() const = 0;
    virtual void SetDoublePair2(const CDoublePair& v) = 0;
    virtual CDoublePair GetDoublePair2() const = 0;
    // The wave shares the given loop, envelope or channel collection (no copy);
    // an empty pointer is ignored, since none of them may be missing.
    virtual void SetLoop(boost::shared_ptr<ILoop> loop) = 0;
    virtual boost::shared_ptr<ILoop> GetLoop() const = 0;
    // Lends the loop without sharing ownership; the pointer must not outlive the wave's hold on
    // it, which SetLoop can end.
    virtual const ILoop* GetLoopPtr() const = 0;
    virtual ILoop* GetLoopPtr() = 0;
    virtual void SetEnvelope(boost::shared_ptr<CEnvelope> envelope) = 0;
    virtual boost::shared_ptr<CEnvelope> GetEnvelope() const = 0;
    virtual const CEnvelope* GetEnvelopePtr() const = 0;
    virtual CEnvelope* GetEnvelopePtr() = 0;
    virtual void SetChannels(boost::shared_ptr<CChannelCollection> channels) = 0;
    virtual boost::shared_ptr<CChannelCollection> GetChannels() const = 0;
    virtual const CChannelCollection* GetChannelsPtr() const = 0;
    virtual CChannelCollection* GetChannelsPtr() = 0;

protected:
    IWave() = default;
    IWave(const IWave& o) : IEntity(o), ILocatable2D(o) {}
};

// The wave of sample-format code N; instances exist for the seven file
// formats INTEGER8S to FLOAT64.
template <BitDepthCode N>
class CWave : public CEntityImplement<IWave> {
public:
    // Stores format in the wave block, records N as the original bit depth and then corrects the
    // result.
    explicit CWave(const CWaveFormat& format);
    CWave(const CWave& other, bool deep);
    // Memberwise assignment would leave two waves sharing one wave block and one channel
    // collection.
    CWave& operator=(const CWave&) = delete;
    ~CWave() override;

    // A clone asks for a deep copy of the channels; the two-argument constructor is the way to
    // choose otherwise.
    CWave* Clone() const override { return new CWave(*this, true); }
    bool IsEqual(const CObject& other) const override;
    void Correct() override;
    bool IsValid() const override;
    // The wave keeps no range of its own; the channels hold it. The collection is used without a
    // null test, so it must be present.
    void SetRange(const CLocationRange& range) override { GetChannelsPtr()->SetRange(range); }
    CLocationRange GetRange() const override { return GetChannelsPtr()->GetRange(); }

    // Comes from the template argument, so it cannot drift from the N of the typed channels.
    CBitDepth GetBitDepth() const override { return CBitDepth(N); }
    CWaveFormat GetWaveFormat() const override { return m_wave->waveFormat; }
    void SetSampleRate(double rate) override { m_wave->sampleRate = rate; }
    double GetSampleRate() const override { return m_wave->sampleRate; }
    // Starts as N, but another depth may be recorded later; this changes the note only and
    // converts no samples.
    void SetOriginalBitDepth(CBitDepth depth) override { m_wave->originalBitDepth = depth; }
    CBitDepth GetOriginalBitDepth() const override { return m_wave->originalBitDepth; }
    void SetKey1(double v) override { m_wave->key1 = v; }
    void SetKey2(double v) override { m_wave->key2 = v; }
    void SetKey3(double v) override { m_wave->key3 = v; }
    double GetKey1() const override { return m_wave->key1; }
    double GetKey2() const override { return m_wave->key2; }
    double GetKey3() const override { return m_wave->key3; }
    void SetNumber1(double v) override { m_wave->number1 = v; }
    void SetNumber2(double v) override { m_wave->number2 = v; }
    void SetNumber3(double v) override { m_wave->number3 = v; }
    double GetNumber1() const override { return m_wave->number1; }
    double GetNumber2() const override { return m_wave->number2; }
    double GetNumber3() const override { return m_wave->number3; }
    void SetIntegerPair(const CIntPair& v) override { m_wave->integerPair = v; }
    CIntPair GetIntegerPair() const override { return m_wave->integerPair; }
    void SetInteger(int v) override { m_wave->integer = v; }
    int GetInteger() const override { return m_wave->integer; }
    void SetText(const std::string& text) override { m_wave->SetText(text); }
    std::string GetText() const override { return m_wave->GetText(); }
    std::vector<std::string>& GetTextLines() override { return m_wave->textLines; }
    void SetWaveString1(const std::string& s) override { m_wave->waveString1 = s; }
    const std::string& GetWaveString1() const override { return m_wave->waveString1; }
    void SetWaveString2(const std::string& s) override { m_wave->waveString2 = s; }
    const std::string& GetWaveString2() const override { return m_wave->waveString2; }
    void SetDoublePair1(const CDoublePair& v) override { m_wave->doublePair1 = v; }
    CDoublePair GetDoublePair1() const override { return m_wave->doublePair1; }
    void SetDoublePair2(const CDoublePair& v) override { m_wave->doublePair2 = v; }
    CDoublePair GetDoublePair2() const override { return m_wave->doublePair2; }
    void SetLoop(boost::shared_ptr<ILoop> loop) override {
        if (loop)
            m_wave->loop = loop;
    }
    boost::shared_ptr<ILoop> GetLoop() const override { return m_wave->loop; }
    const ILoop* GetLoopPtr() const override { return m_wave->loop.get(); }
    ILoop* GetLoopPtr() override { return m_wave->loop.get(); }
    void SetEnvelope(boost::shared_ptr<CEnvelope> envelope) override {
        if (envelope)
            m_wave->envelope = envelope;
    }
    boost::shared_ptr<CEnvelope> GetEnvelope() const override { return m_wave->envelope; }
    const CEnvelope* GetEnvelopePtr() const override { return m_wave->envelope.get(); }
    CEnvelope* GetEnvelopePtr() override { return m_wave->envelope.get(); }
    // No null test here, unlike SetLoop and SetEnvelope: the pointer goes straight to the typed
    // collection, which also answers GetChannels.
    void SetChannels(boost::shared_ptr<CChannelCollection> channels) override {
        m_channels->SetChannelCollection(channels);
    }
    boost::shared_ptr<CChannelCollection> GetChannels() const override {
        return m_channels->GetChannelCollection();
    }
    // A pointer without ownership. SetChannels can replace the collection and leave an earlier
    // pointer stale, so fetch it again afterwards.
    const CChannelCollection* GetChannelsPtr() const override {
        return m_channels->GetChannelCollection().get();
    }
    CChannelCollection* GetChannelsPtr() override {
        return m_channels->GetChannelCollection().get();
    }

    // The typed view: channels as CChannel<N> (null for other elements).
    const CTypedChannelCollection<N>& GetTypedChannels() const { return *m_channels; }
    CTypedChannelCollection<N>& GetTypedChannels() { return *m_channels; }

private:
    // Filled by both constructors and never reset, so the accessors use it without a null test.
    boost::shared_ptr<AWave> m_wave;
    boost::shared_ptr<CTypedChannelCollection<N>> m_channels;
};

// A new wave of the code of depth: the seven file formats get their own
// instance, every other code (NONE, complex, point) the FLOAT64 one.
std::unique_ptr<IWave> CreateWave(const CWaveFormat& format, const CBitDepth& depth);

// The wave's channels; 0 for a wave without a channel collection.
int ChannelCount(const IWave& wave);

// The one list behind both the extern declarations here and the instantiations in Wave.cpp. A new
// code also needs its own case in CreateWave, or it falls to the FLOAT64 default.
#define KD_SL_FOR_EACH_WAVE_CODE(X) \
    X(INTEGER8S) X(INTEGER8) X(INTEGER16) X(INTEGER24) X(INTEGER32) X(FLOAT32) X(FLOAT64)

// Stops each including file from instantiating these classes itself. Members such as Correct have
// their bodies only in Wave.cpp, so a code left off the list would compile elsewhere but fail to
// link.
#define KD_SL_EXTERN_WAVE(code) extern template class CWave<code>;
KD_SL_FOR_EACH_WAVE_CODE(KD_SL_EXTERN_WAVE)
#undef KD_SL_EXTERN_WAVE

}  // namespace SL
