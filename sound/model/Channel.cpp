/*
 * Pairs the entity and channel blocks with samples of one code, or with a bare range in the null
 * channel. A selective copy runs in two stages: the IChannel part takes attributes, range and
 * envelope, then the typed channel copies samples within the range it has by then, so that order
 * must stay. Equality tests the dynamic type first, then the blocks, then the samples or the
 * range.
 */
#include "sound/model/Channel.h"

#include <algorithm>
#include <typeinfo>

namespace SL {

namespace {

using CNode = CSelection::CNode;

constexpr int kChannelKind = 1;
constexpr int kEnvelopeKind = 2;
constexpr int kSamples = 0x10;
constexpr int kRange = 0x20;
// All bits but 0x10 and 0x20, so the three masks never overlap and together cover every bit.
constexpr int kAttributes = static_cast<int>(~0x30u);

}  // namespace

void IChannel::CopyFrom(const IChannel& source, const CSelection& selection) {
    const CSelection q = MakeQuery(CNode(kChannelKind, -1, 0));
    // SelectAll is replaced by the channel query itself, so the tests below work on channel nodes
    // in both cases.
    const CSelection a = selection.IsEqual(SelectAll) ? q : selection.Intersect(q);
    if (a.Count() == 1)
        return;

    if (a.Intersects(MakeQuery(CNode(kChannelKind, -1, kAttributes)), false)) {
        AssignAttributes(source);
        SetValue1(source.GetValue1());
        SetPan(source.GetPan());
        SetLevel(source.GetLevel());
    }
    if (a.Intersects(MakeQuery(CNode(kChannelKind, -1, kRange)), false))
        SetRange(source.GetRange());

    const CSelection m = MakeQuery(CNode(kChannelKind, -1, 0), CNode(kEnvelopeKind, 0, 0));
    if (a.Intersects(m, false)) {
        // With a count of 1 the envelope gets a fresh query for its own kind; otherwise it gets
        // what is left of the selection after filtering by that kind.
        CSelection b = a.Intersect(m);
        CEnvelope* mine = GetEnvelopePtr();
        const CEnvelope* theirs = source.GetEnvelopePtr();
        if (b.Count() == 1) {
            mine->CopyFrom(*theirs, MakeQuery(CNode(kEnvelopeKind, 0, 0)));
        } else {
            b.FilterByKind(kEnvelopeKind);
            mine->CopyFrom(*theirs, b);
        }
    }
}

// CorrectBlocks is left to the derived constructors: it hands *this to the domain's description,
// and a virtual call made during this constructor would not reach the derived overrides.
AChannelImplement::AChannelImplement(const CWaveFormat& format) : m_channel(new AChannel) {
    m_channel->waveFormat = format;
}

AChannelImplement::AChannelImplement(const AChannelImplement& other)
    : ILocatable2D(other),
      CEntityImplement<IChannel>(other),
      m_channel(new AChannel(*other.m_channel)) {}

AChannelImplement::~AChannelImplement() = default;

void AChannelImplement::CorrectBlocks() {
    m_channel->Correct();
    CurrentDomain().GetChannelDescription().Correct(*this);
}

bool AChannelImplement::BlocksValid() const {
    return m_channel->IsValid() && CurrentDomain().GetChannelDescription().IsValid(*this);
}

// Compares the blocks by value, not by pointer; samples and range are left to the callers.
bool AChannelImplement::BlocksEqual(const AChannelImplement& other) const {
    return *m_entity == *other.m_entity && *m_channel == *other.m_channel;
}

// ---- typed channels

template <BitDepthCode N>
CChannel<N>::CChannel(CWaveFormat format) : ILocatable2D(), Buffer(), AChannelImplement(format) {
    CorrectBlocks();
}

template <BitDepthCode N>
CChannel<N>::CChannel(const CChannel& other, bool copySamples)
    : ILocatable2D(other), Buffer(), AChannelImplement(other) {
    if (copySamples) {
        static_cast<Buffer&>(*this) = static_cast<const Buffer&>(other);
    } else {
        // Without samples the copy is empty but keeps its place: a source range of 100 to 500
        // gives 100 to 100.
        const std::int32_t origin = other.GetRange().start;
        Buffer::SetRange(CLocationRange{origin, origin});
    }
}

template <BitDepthCode N>
CChannel<N>::~CChannel() {
    // The channel block goes first, then the entity block; the samples last.
    m_channel.reset();
    m_entity.reset();
}

template <BitDepthCode N>
CChannel<N>* CChannel<N>::Clone() const {
    return new CChannel(*this, true);
}

template <BitDepthCode N>
bool CChannel<N>::IsEqual(const CObject& other) const {
    // Channels of different codes are different types and never equal; the exact match also makes
    // the static_cast below valid.
    if (typeid(other) != typeid(*this))
        return false;
    const auto& o = static_cast<const CChannel&>(other);
    return BlocksEqual(o) && static_cast<const Buffer&>(*this) == static_cast<const Buffer&>(o);
}

template <BitDepthCode N>
void CChannel<N>::Correct() {
    CorrectBlocks();
}

template <BitDepthCode N>
bool CChannel<N>::IsValid() const {
    return BlocksValid();
}

template <BitDepthCode N>
void CChannel<N>::CopyFrom(const IChannel& source, const CSelection& selection) {
    IChannel::CopyFrom(source, selection);
    if (&source == static_cast<const IChannel*>(this))
        return;  // the samples are already the source's
    // A null channel or one of another code gives only the shared part, since samples are not
    // converted here.
    const auto* src = dynamic_cast<const CChannel*>(&source);
    if (src == nullptr)
        return;
    if (!selection.IsEqual(SelectAll) &&
        !selection.Intersects(MakeQuery(CNode(kChannelKind, -1, kSamples)), false))
        return;
    // Only the overlap is written: with 0 to 100 here and 50 to 200 in the source, samples 50 to
    // 99 are copied and the rest keep their values.
    const CLocationRange i = IntersectRanges(GetRange(), src->GetRange());
    if (i.start == i.end)
        return;
    std::copy(src->GetPointer(i.start), src->GetPointer(i.end), this->GetPointer(i.start));
}

template <BitDepthCode N>
boost::shared_ptr<IChannel> CreateChannel(CWaveFormat format) {
    return boost::shared_ptr<IChannel>(new CChannel<N>(format));
}

// ---- null channels

CNullChannel::CNullChannel(CWaveFormat format) : ILocatable2D(), AChannelImplement(format) {
    CorrectBlocks();
}

CNullChannel::CNullChannel(const CNullChannel& other)
    : ILocatable2D(other), AChannelImplement(other), m_range(other.m_range) {}

CNullChannel::~CNullChannel() {
    m_channel.reset();
    m_entity.reset();
}

bool CNullChannel::IsEqual(const CObject& other) const {
    if (typeid(other) != typeid(*this))
        return false;
    const auto& o = static_cast<const CNullChannel&>(other);
    return BlocksEqual(o) && m_range == o.m_range;
}

void CNullChannel::Correct() {
    CorrectBlocks();
}

bool CNullChannel::IsValid() const {
    return BlocksValid();
}

boost::shared_ptr<IChannel> CreateNullChannel(CWaveFormat format) {
    return boost::shared_ptr<IChannel>(new CNullChannel(format));
}

// The template bodies are in this source, so a code left out of KD_SL_FOR_EACH_CODE would have no
// definitions to link to.
#define KD_SL_INSTANTIATE_CHANNEL(code) \
    template class CChannel<code>;      \
    template boost::shared_ptr<IChannel> CreateChannel<code>(CWaveFormat);
KD_SL_FOR_EACH_CODE(KD_SL_INSTANTIATE_CHANNEL)
#undef KD_SL_INSTANTIATE_CHANNEL

}  // namespace SL
