/*
 * Keeps a loop's positions ordered and its fades fitted, and derives whole-number values from
 * them. Setters store raw numbers in an ALoop, so a caller may change several values and then call
 * Correct, which runs Normalise on the block and then lets the current domain's loop description
 * adjust the result. IsValid asks the same two in the same order.
 */
#include "sound/model/Loop.h"

#include "toolkit/Numbers.h"

#include <cstdint>
#include <limits>
#include <typeinfo>

namespace SL {

namespace {

// Two-sided clamp with bounds in either order; a NaN x gives the second
// bound when the bounds ascend, and the bounds decide on their own otherwise.
double Clamp(double x, double a, double b) {
    if (a < b || a == b) {
        if (a > x)
            return a;
        if (x < b || x == b)
            return x;
        return b;
    }
    if (x < b)
        return b;
    if (x < a || x == a)
        return x;
    return a;
}

}  // namespace

void ALoop::Normalise() {
    // Both bounds are taken before P2 and P3 are overwritten. P0 to P3 of 50, 10, 100, 80 become
    // 50, 50, 80, 100: the last pair is swapped and P1 is raised to P0.
    const double lo = (P2 > P3) ? P3 : P2;
    const double hi = (P3 > P2) ? P3 : P2;
    const double start = (P0 > lo) ? lo : P0;
    const double p1 = Clamp(P1, start, lo);
    P2 = lo;
    P3 = hi;
    P0 = start;
    P1 = p1;
    // The second fade is fitted first and keeps its length; the first fade
    // gets at most what remains.
    const double len = hi - lo;
    fadeB.length = Clamp(fadeB.length, 0.0, len);
    const double rem = len - fadeB.length;
    // In a stretch of 20, a fadeB of 15 stays whole and a fadeA of 10 is cut to 5.
    fadeA.length = Clamp(fadeA.length, 0.0, rem);
    fadeA.shape = (0.0 > fadeA.shape) ? 0.0 : fadeA.shape;
    fadeB.shape = (0.0 > fadeB.shape) ? 0.0 : fadeB.shape;
}

bool ALoop::IsValid() const {
    // A NaN in any value tested here fails its comparison, so the block counts as invalid.
    return P1 >= P0 && P2 >= P1 && P3 >= P2 && fadeB.length >= 0.0 && fadeA.length >= 0.0 &&
           P3 - P2 >= fadeB.length + fadeA.length && fadeB.shape >= 0.0 && fadeA.shape >= 0.0;
}

bool ALoop::operator==(const ALoop& o) const {
    return P0 == o.P0 && P1 == o.P1 && P2 == o.P2 && P3 == o.P3 && P4 == o.P4 &&
           fadeA.length == o.fadeA.length && fadeA.shape == o.fadeA.shape &&
           fadeB.length == o.fadeB.length && fadeB.shape == o.fadeB.shape &&
           loopMode.GetValue() == o.loopMode.GetValue() && extra == o.extra;
}

int ILoop::GetIntP0() const {
    return GT::Round<int>(GetP0());
}
int ILoop::GetIntP1() const {
    return GT::Round<int>(GetP1());
}
int ILoop::GetIntP2() const {
    return GT::Round<int>(GetP2());
}
int ILoop::GetIntP3() const {
    return GT::Round<int>(GetP3());
}
int ILoop::GetIntP4() const {
    return GT::Round<int>(GetP4());
}

int ILoop::Difference(int a, int b) {
    const std::int64_t d = static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
    if (d > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    // The lower limit is -max, not min, so a result can always be negated.
    if (d < -std::numeric_limits<int>::max())
        return -std::numeric_limits<int>::max();
    return static_cast<int>(d);
}

void ILoop::RoundPositions() {
    SetP0(static_cast<double>(GetIntP0()));
    SetP1(static_cast<double>(GetIntP1()));
    SetP2(static_cast<double>(GetIntP2()));
    SetP3(static_cast<double>(GetIntP3()));
    SetP4(static_cast<double>(GetIntP4()));
    // Rounding can shorten the stretch: P2 = 10.6 and P3 = 20.4 become 11 and 20 when rounded to
    // nearest, so a fade of 9.8 no longer fits 9.
    Correct();
}

CLoop::CLoop() : m_loop(new ALoop) {
    m_loop->Normalise();
    CurrentDomain().GetLoopDescription().Correct(*this);
}

// Copies the block itself, since a copied pointer would let edits to one loop change the other.
// Values are taken uncorrected.
CLoop::CLoop(const CLoop& other)
    : CEntityImplement<ILoop>(other), m_loop(new ALoop(*other.m_loop)) {}

CLoop::~CLoop() = default;

bool CLoop::IsEqual(const CObject& other) const {
    // The exact class must match before the cast below is valid.
    if (typeid(other) != typeid(*this))
        return false;
    const auto& o = static_cast<const CLoop&>(other);
    return *m_entity == *o.m_entity && *m_loop == *o.m_loop;
}

void CLoop::Correct() {
    m_loop->Normalise();
    CurrentDomain().GetLoopDescription().Correct(*this);
}

bool CLoop::IsValid() const {
    // The domain is asked only once the block's own rules hold.
    return m_loop->IsValid() && CurrentDomain().GetLoopDescription().IsValid(*this);
}

void CLoop::SetPosition(unsigned index, double value) {
    switch (index) {
        case 0:
            SetP0(value);
            break;
        case 1:
            SetP1(value);
            break;
        case 2:
            SetP2(value);
            break;
        case 3:
            SetP3(value);
            break;
        case 4:
            SetP4(value);
            break;
        // An index above 4 is ignored.
        default:
            break;
    }
}

double CLoop::GetPosition(unsigned index) const {
    switch (index) {
        case 0:
            return GetP0();
        case 1:
            return GetP1();
        case 2:
            return GetP2();
        case 3:
            return GetP3();
        case 4:
            return GetP4();
        default:
            // The same 0.0 may also be a real position, so callers must check the index
            // themselves.
            return 0.0;
    }
}

}  // namespace SL
