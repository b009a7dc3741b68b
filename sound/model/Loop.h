// Loops: five frame positions, two fades, a play mode and a further value.
#pragma once

#include "sound/model/Entity.h"
#include "sound/model/Enumerations.h"

#include <utility>

namespace SL {

// Length is measured in the same unit as the loop positions, because Normalise limits it by P3 -
// P2.
struct CFade {
    double length = 0.0;
    // Normalise raises a negative shape to 0 but sets no upper limit.
    double shape = 0.5;
};

// The loop block. Setters store values as given; Normalise orders the
// positions and fits the fades into the stretch from P2 to P3.
struct ALoop {
    // After Normalise, ordinary numbers satisfy P0 <= P1 <= P2 <= P3. Between a setter call and
    // the next correction the order may be broken.
    double P0 = 0.0;
    double P1 = 0.0;
    double P2 = 0.0;
    double P3 = 0.0;
    double P4 = 0.0;  // kept as given: no rule applies to it
    // Gives way when both fades do not fit, since fadeB is fitted first.
    CFade fadeA;
    CFade fadeB;
    // Takes part in equality, but Normalise and IsValid do not look at it.
    CLoopMode loopMode;
    double extra = 0.0;  // no rule applies to it

    void Normalise();
    bool IsValid() const;
    // Compares doubles exactly, with no tolerance; a block holding a NaN is unequal even to its
    // own copy.
    bool operator==(const ALoop& o) const;
    bool operator!=(const ALoop& o) const { return !(*this == o); }
};

// Lengths, ranges and whole-number forms are built here on the virtual getters, so an
// implementation has to supply just the stored values and they follow any override.
class ILoop : public IEntity {
public:
    using CDoubleRange = std::pair<double, double>;
    using CIntRange = std::pair<int, int>;

    ~ILoop() override = default;
    ILoop* Clone() const override = 0;

    virtual void SetP0(double v) = 0;
    virtual void SetP1(double v) = 0;
    virtual void SetP2(double v) = 0;
    virtual void SetP3(double v) = 0;
    virtual void SetP4(double v) = 0;
    // Index 0 to 4 selects P0 to P4, for callers that pick a position at run time.
    virtual void SetPosition(unsigned index, double value) = 0;
    virtual double GetP0() const = 0;
    virtual double GetP1() const = 0;
    virtual double GetP2() const = 0;
    virtual double GetP3() const = 0;
    virtual double GetP4() const = 0;
    virtual double GetPosition(unsigned index) const = 0;
    // Lengths are plain differences and turn negative while the positions are out of order: P0 =
    // 30 and P3 = 10 give -20 until Correct is called.
    virtual double GetLength03() const { return GetP3() - GetP0(); }
    virtual double GetLength23() const { return GetP3() - GetP2(); }
    virtual double GetLength01() const { return GetP1() - GetP0(); }
    virtual double GetLength13() const { return GetP3() - GetP1(); }
    // The pair is not sorted; first may exceed second before correction.
    virtual CDoubleRange GetRange03() const { return {GetP0(), GetP3()}; }
    virtual CDoubleRange GetRange23() const { return {GetP2(), GetP3()}; }
    virtual CDoubleRange GetRange01() const { return {GetP0(), GetP1()}; }
    virtual CDoubleRange GetRange13() const { return {GetP1(), GetP3()}; }
    // Rounds on each read and leaves the stored double as it is; RoundPositions is what writes
    // rounded values back.
    virtual int GetIntP0() const;
    virtual int GetIntP1() const;
    virtual int GetIntP2() const;
    virtual int GetIntP3() const;
    virtual int GetIntP4() const;
    // Differences of saturated values are formed in 64 bits and saturated again,
    // so positions near the limits never overflow.
    virtual int GetIntLength03() const { return Difference(GetIntP3(), GetIntP0()); }
    // Each end is rounded before subtracting, which keeps the length in step with GetIntRange23.
    // For P2 = 10.4 and P3 = 20.6 this gives 21 - 10 = 11, although the exact length is 10.2.
    virtual int GetIntLength23() const { return Difference(GetIntP3(), GetIntP2()); }
    virtual int GetIntLength01() const { return Difference(GetIntP1(), GetIntP0()); }
    virtual int GetIntLength13() const { return Difference(GetIntP3(), GetIntP1()); }
    virtual CIntRange GetIntRange03() const { return {GetIntP0(), GetIntP3()}; }
    virtual CIntRange GetIntRange23() const { return {GetIntP2(), GetIntP3()}; }
    virtual CIntRange GetIntRange01() const { return {GetIntP0(), GetIntP1()}; }
    virtual CIntRange GetIntRange13() const { return {GetIntP1(), GetIntP3()}; }
    // Rounds all five positions in place, then calls Correct, so fades may shrink as well.
    virtual void RoundPositions();
    virtual void SetFadeALength(double v) = 0;
    virtual void SetFadeBLength(double v) = 0;
    virtual void SetFadeAShape(double v) = 0;
    virtual void SetFadeBShape(double v) = 0;
    virtual double GetFadeALength() const = 0;
    virtual double GetFadeBLength() const = 0;
    virtual double GetFadeAShape() const = 0;
    virtual double GetFadeBShape() const = 0;
    virtual void SetLoopMode(CLoopMode mode) = 0;
    virtual CLoopMode GetLoopMode() const = 0;
    virtual void SetExtra(double v) = 0;
    virtual double GetExtra() const = 0;

protected:
    ILoop() = default;
    // Protected, so code outside the hierarchy cannot copy a loop through the interface and must
    // use Clone.
    ILoop(const ILoop&) = default;
    static int Difference(int a, int b);
};

// Keeps its values in a separately allocated ALoop beside the entity block of its base.
// Construction corrects the new loop at once, while later setter calls leave that to the caller.
class CLoop : public CEntityImplement<ILoop> {
public:
    CLoop();
    CLoop(const CLoop& other);
    // Memberwise assignment would make two loops share one block, so copies are made by
    // construction or Clone.
    CLoop& operator=(const CLoop&) = delete;
    ~CLoop() override;

    // A class derived from CLoop must override this, or its clones would be plain CLoop objects.
    CLoop* Clone() const override { return new CLoop(*this); }
    bool IsEqual(const CObject& other) const override;
    void Correct() override;
    bool IsValid() const override;

    // Setters neither reorder nor clamp, so positions can be set in any sequence before a single
    // Correct.
    void SetP0(double v) override { m_loop->P0 = v; }
    void SetP1(double v) override { m_loop->P1 = v; }
    void SetP2(double v) override { m_loop->P2 = v; }
    void SetP3(double v) override { m_loop->P3 = v; }
    void SetP4(double v) override { m_loop->P4 = v; }
    void SetPosition(unsigned index, double value) override;
    double GetP0() const override { return m_loop->P0; }
    double GetP1() const override { return m_loop->P1; }
    double GetP2() const override { return m_loop->P2; }
    double GetP3() const override { return m_loop->P3; }
    double GetP4() const override { return m_loop->P4; }
    double GetPosition(unsigned index) const override;
    void SetFadeALength(double v) override { m_loop->fadeA.length = v; }
    void SetFadeBLength(double v) override { m_loop->fadeB.length = v; }
    void SetFadeAShape(double v) override { m_loop->fadeA.shape = v; }
    void SetFadeBShape(double v) override { m_loop->fadeB.shape = v; }
    double GetFadeALength() const override { return m_loop->fadeA.length; }
    double GetFadeBLength() const override { return m_loop->fadeB.length; }
    double GetFadeAShape() const override { return m_loop->fadeA.shape; }
    double GetFadeBShape() const override { return m_loop->fadeB.shape; }
    void SetLoopMode(CLoopMode mode) override { m_loop->loopMode = mode; }
    CLoopMode GetLoopMode() const override { return m_loop->loopMode; }
    void SetExtra(double v) override { m_loop->extra = v; }
    double GetExtra() const override { return m_loop->extra; }

private:
    // Allocated by both constructors and not handed out, so it is never null and belongs to this
    // loop alone. Constness of the loop does not extend to the block it points to.
    boost::shared_ptr<ALoop> m_loop;
};

}  // namespace SL
