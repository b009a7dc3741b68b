#include "sound/model/Envelope.h"

#include <cmath>
#include <cstdint>
#include <typeinfo>

namespace SL {

namespace {

using CNode = CSelection::CNode;

constexpr int kEnvelopeKind = 2;
constexpr int kPoints = 0x10;
constexpr int kPointFlags = 0x20;
constexpr int kAttributes = static_cast<int>(~0x30u);

// Point positions may be anything a caller stored; a NaN or a value beyond
// the 32-bit locations must not reach an integer conversion.
std::int32_t TruncateToLocation(double x) {
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return 2147483647;
    if (x <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}

}  // namespace

CEnvelope::CEnvelope(const CWaveFormat& format) : m_block(new AEnvelope) {
    m_block->waveFormat = format;
    CurrentDomain().GetEnvelopeDescription().Correct(*this);
}

CEnvelope::CEnvelope(const CEnvelope& other, bool withPoints)
    : CEntityImplement<IEnvelope>(other),
      CEnvelopePoints(),
      m_block(new AEnvelope(*other.m_block)) {
    if (withPoints)
        static_cast<std::vector<CEnvelopePoint>&>(*this) = other.GetPoints();
}

CEnvelope::~CEnvelope() = default;

bool CEnvelope::Equals(const CEnvelope& other) const {
    return GetPoints() == other.GetPoints() && *m_entity == *other.m_entity &&
           *m_block == *other.m_block;
}

bool CEnvelope::IsEqual(const CObject& other) const {
    if (typeid(other) != typeid(*this))
        return false;
    return Equals(static_cast<const CEnvelope&>(other));
}

void CEnvelope::Correct() {
    CurrentDomain().GetEnvelopeDescription().Correct(*this);
}

bool CEnvelope::IsValid() const {
    return CurrentDomain().GetEnvelopeDescription().IsValid(*this);
}

CLocationRange CEnvelope::GetRange() const {
    if (empty())
        return CLocationRange{};
    return CLocationRange{TruncateToLocation(front().x), TruncateToLocation(back().x)};
}

void CEnvelope::CopyFrom(const IEnvelope& source, const CSelection& selection) {
    const bool all = selection.IsEqual(SelectAll);

    const CSelection q = MakeQuery(CNode(kEnvelopeKind, 0, 0));
    const CSelection t = all ? q : selection.Intersect(q);
    if (t.Count() > 1 && t.Intersects(MakeQuery(CNode(kEnvelopeKind, 0, kAttributes)), false)) {
        AssignAttributes(source);
        SetWaveFormat(source.GetWaveFormat());
        SetCurveType(source.GetCurveType());
    }

    const auto* points = dynamic_cast<const CEnvelope*>(&source);
    if (points == nullptr)
        return;
    if (!all && !selection.Intersects(MakeQuery(CNode(kEnvelopeKind, 0, kPoints)), false))
        return;
    // Taken before clearing, so an envelope copied from itself keeps its points.
    const std::vector<CEnvelopePoint> copy = points->GetPoints();
    clear();
    CEnvelopePoints::insert(copy.begin(), copy.end());
    // The flags travel only where the selection names them: select-all, the
    // root alone, names no part and clears them.
    if (!selection.Intersects(MakeQuery(CNode(kEnvelopeKind, 0, kPointFlags)), false)) {
        for (auto& p : GetPoints())
            p.flag = false;
    }
}

}  // namespace SL
