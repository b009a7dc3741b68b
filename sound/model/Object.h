// Roots of the sound library's object hierarchy: duplication and comparison.
#pragma once

namespace SL {

// Duplication. Clone returns a new, independent object of the same concrete
// class; the caller owns it and deletes it (or hands it to a smart pointer).
// Implementations may narrow the result type (covariant return).
class ICloneable {
public:
    virtual ~ICloneable() = default;
    virtual ICloneable* Clone() const = 0;

protected:
    ICloneable() = default;
    ICloneable(const ICloneable&) = default;
    ICloneable& operator=(const ICloneable&) = default;
};

// Root of entities, channel collections, sample locators and iterators.
// The default comparison is identity; classes with a value comparison
// override IsEqual.
class CObject : public ICloneable {
public:
    ~CObject() override = default;
    CObject* Clone() const override = 0;
    virtual bool IsEqual(const CObject& other) const { return this == &other; }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

}  // namespace SL
