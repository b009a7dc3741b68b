// Envelopes: a curve as points sorted by x, with the kind of data it shapes
// and a curve type.
#pragma once

#include "sound/model/Entity.h"
#include "sound/model/Enumerations.h"
#include "sound/model/LocatableBuffer.h"
#include "sound/model/Selection.h"

#include <algorithm>
#include <vector>

namespace SL {

struct CEnvelopePoint {
    double x = 0.0;
    double y = 0.0;
    bool flag = false;  // carried with the point, not part of its equality

    CEnvelopePoint() = default;
    CEnvelopePoint(double xv, double yv, bool f = false) : x(xv), y(yv), flag(f) {}

    bool operator==(const CEnvelopePoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CEnvelopePoint& o) const { return !(*this == o); }

    struct FLessX {
        bool operator()(const CEnvelopePoint& a, const CEnvelopePoint& b) const {
            return a.x < b.x;
        }
    };
};

// A vector kept sorted by Cmp, holding at most one element per key.
template <class T, class Cmp>
class CVectorSet : public std::vector<T> {
public:
    // Inserts each element in turn; an element whose key is already stored is
    // dropped and the stored one stays.
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first)
            InsertOne(*first);
    }
    void InsertOne(const T& value) {
        auto pos = std::lower_bound(this->begin(), this->end(), value, m_less);
        if (pos == this->end() || m_less(value, *pos))
            std::vector<T>::insert(pos, value);
    }
    using std::vector<T>::insert;

    bool operator==(const CVectorSet& o) const {
        return static_cast<const std::vector<T>&>(*this) == static_cast<const std::vector<T>&>(o);
    }
    bool operator!=(const CVectorSet& o) const { return !(*this == o); }

private:
    Cmp m_less;
};

using CEnvelopePoints = CVectorSet<CEnvelopePoint, CEnvelopePoint::FLessX>;

class IEnvelope;

// The envelope block.
struct AEnvelope {
    CWaveFormat waveFormat;
    CEnvelopeCurveType curveType;

    bool operator==(const AEnvelope& o) const {
        return waveFormat.GetValue() == o.waveFormat.GetValue() &&
               curveType.GetValue() == o.curveType.GetValue();
    }
    bool operator!=(const AEnvelope& o) const { return !(*this == o); }
};

class IEnvelope : public IEntity, public ILocatable2D, public GT::INullable {
public:
    using CCurveType = CEnvelopeCurveType;

    ~IEnvelope() override = default;
    IEnvelope* Clone() const override = 0;

    virtual void CopyFrom(const IEnvelope& source, const CSelection& selection) = 0;
    virtual CWaveFormat GetWaveFormat() const = 0;
    virtual void SetCurveType(CCurveType type) = 0;
    virtual CCurveType GetCurveType() const = 0;
    virtual void SetWaveFormat(CWaveFormat format) = 0;

    bool IsNull() const override { return false; }

protected:
    IEnvelope() = default;
    IEnvelope(const IEnvelope& o) : IEntity(o), ILocatable2D(o), GT::INullable(o) {}
};

class CEnvelope : public CEntityImplement<IEnvelope>, public CEnvelopePoints {
public:
    explicit CEnvelope(const CWaveFormat& format);
    CEnvelope(const CEnvelope& other, bool withPoints);
    CEnvelope(const CEnvelope& other) : CEnvelope(other, true) {}
    CEnvelope& operator=(const CEnvelope&) = delete;
    ~CEnvelope() override;

    CEnvelope* Clone() const override { return new CEnvelope(*this, true); }
    // Same class, then equal points, entity blocks and envelope blocks.
    bool IsEqual(const CObject& other) const override;
    // The comparison that wave and channel blocks use directly.
    bool Equals(const CEnvelope& other) const;
    void Correct() override;
    bool IsValid() const override;

    void CopyFrom(const IEnvelope& source, const CSelection& selection) override;
    CWaveFormat GetWaveFormat() const override { return m_block->waveFormat; }
    void SetCurveType(CCurveType type) override { m_block->curveType = type; }
    CCurveType GetCurveType() const override { return m_block->curveType; }
    void SetWaveFormat(CWaveFormat format) override { m_block->waveFormat = format; }

    // An envelope has no range of its own: SetRange does nothing; GetRange
    // spans the x of the first and the last point, truncated toward zero.
    void SetRange(const CLocationRange&) override {}
    CLocationRange GetRange() const override;

    const CEnvelopePoints& GetPoints() const { return *this; }
    CEnvelopePoints& GetPoints() { return *this; }

private:
    boost::shared_ptr<AEnvelope> m_block;
};

}  // namespace SL
