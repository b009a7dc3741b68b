// Pull-style sample streams. A reading iterator hands out one sample at a
// time, a writing iterator accepts one at a time; samples travel interleaved,
// frame after frame and channel after channel within a frame.
//
// Calling protocol every consumer follows and every implementation may rely on:
//  - a reading iterator stands on its first sample from construction on (or is
//    invalid at once for an empty stream);
//  - read: while (it.IsValid()) { v = it.Get(); it.Next(); } -- Get only while
//    valid, repeated Get at one position returns the same value;
//  - write: while (it.IsValid()) { it.Set(v); it.Next(); };
//  - GetAttribute may be called at any time, before the first Get too.
// Iterators are created on the heap and shared through boost::shared_ptr.
#pragma once

#include <cstdint>

#include "sound/model/LocatableBuffer.h"
#include "sound/model/SampleAttribute.h"
#include "sound/streams/SampleFormat.h"

namespace GT {

// Root of the toolkit's iterators.
class IIteratorBase {
public:
    virtual ~IIteratorBase() = default;
    // Reading: a current sample exists. Writing: the stream is good and has room
    // for the sample the next Next writes.
    virtual bool IsValid() const = 0;
    // Reading: move to the next sample. Writing: write the sample given to Set
    // and move on.
    virtual void Next() = 0;

protected:
    IIteratorBase() = default;
    IIteratorBase(const IIteratorBase&) = default;
    IIteratorBase& operator=(const IIteratorBase&) = default;
};

// Adds Get to B; T is the element type, returned by value in host order.
template <class T, class B>
class IInputIterator : public B {
public:
    ~IInputIterator() override = default;
    virtual T Get() const = 0;
};

// Adds Set to B; T is the parameter type (a reference to a constant element).
template <class T, class B>
class IOutputIterator : public B {
public:
    ~IOutputIterator() override = default;
    // Keeps the value (host order) as the sample that the next Next writes.
    virtual void Set(T value) = 0;
};

}  // namespace GT

namespace SL {

// The second base, ILocatable1D, gives Seek(frame), GetPosition() (frame of
// the current sample) and GetPosition(offset).
class ISampleIteratorBase : public GT::IIteratorBase, public ILocatable1D {
public:
    ~ISampleIteratorBase() override = default;
    // The stream delivered or accepted; its byte order is always the host's,
    // the order of the values exchanged through Get and Set. The reference
    // stays valid as long as the iterator.
    virtual const CSampleAttribute& GetAttribute() const = 0;
    // False once the underlying stream has failed; tells a failure from an end.
    virtual bool IsGood() const = 0;
    // A count in terms of this stream mapped to the count at the underlying
    // source (the audio output's play position).
    virtual std::int64_t ToSourcePosition(std::int64_t count) const = 0;
};

// Marks a reading iterator.
class IInputSampleIterator : public ISampleIteratorBase {
public:
    ~IInputSampleIterator() override = default;
};

// Marks a writing iterator.
class IOutputSampleIterator : public ISampleIteratorBase {
public:
    ~IOutputSampleIterator() override = default;
};

// What every reading iterator of format N implements. INTEGER24 and INTEGER32
// share the element type and so the GT::IInputIterator instance; only this
// type tells them apart.
template <BitDepthCode N>
class ITypedInputSampleIterator
    : public GT::IInputIterator<ElementTypeOf<N>, IInputSampleIterator> {
public:
    using Element = ElementTypeOf<N>;
    static constexpr BitDepthCode Format = N;
    ~ITypedInputSampleIterator() override = default;

    // Up to count samples from the current one on, exactly as count rounds of
    // Get and Next would deliver them; returns how many (fewer only where the
    // stream ends or fails). Iterators that hold their samples in blocks
    // replace it, so that a copy costs no call per sample.
    virtual int ReadSamples(Element* out, int count) {
        int n = 0;
        for (; n < count && this->IsValid(); ++n) {
            out[n] = this->Get();
            this->Next();
        }
        return n;
    }
};

// What every writing iterator of format N implements.
template <BitDepthCode N>
class ITypedOutputSampleIterator
    : public GT::IOutputIterator<const ElementTypeOf<N>&, IOutputSampleIterator> {
public:
    using Element = ElementTypeOf<N>;
    static constexpr BitDepthCode Format = N;
    ~ITypedOutputSampleIterator() override = default;

    // The samples in turn, exactly as rounds of Set and Next while the
    // iterator is valid; returns how many were taken.
    virtual int WriteSamples(const Element* samples, int count) {
        int n = 0;
        for (; n < count && this->IsValid(); ++n) {
            this->Set(samples[n]);
            this->Next();
        }
        return n;
    }
};

}  // namespace SL
