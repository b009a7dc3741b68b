// Located buffers: contiguous sample elements, element i at location origin + i.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sound/model/Range.h"

namespace SL {

// One position along a sample stream, counted in frames.
class ILocatable1D {
public:
    virtual ~ILocatable1D() = default;
    virtual void Seek(std::int32_t position) = 0;
    virtual std::int32_t GetPosition() const = 0;
    // GetPosition() + offset.
    virtual std::int32_t GetPosition(std::int32_t offset) const = 0;

protected:
    ILocatable1D() = default;
    ILocatable1D(const ILocatable1D&) = default;
    ILocatable1D& operator=(const ILocatable1D&) = default;
};

// Anything that spans a range of frames.
class ILocatable2D {
public:
    virtual ~ILocatable2D() = default;
    virtual void SetRange(const CLocationRange& range) = 0;
    virtual CLocationRange GetRange() const = 0;

protected:
    ILocatable2D() = default;
    ILocatable2D(const ILocatable2D&) = default;
    ILocatable2D& operator=(const ILocatable2D&) = default;
};

template <class T>
class CLocatableBuffer;

template <class T>
class ILocatableBuffer : public virtual ILocatable2D {
public:
    ~ILocatableBuffer() override = default;

    // Exchanges storage and origin with another CLocatableBuffer<T> in
    // constant time; any other implementation is left untouched.
    virtual void Swap(ILocatableBuffer& other) = 0;
    // Address of element 0, null when there are no elements.
    virtual const T* GetBuffer() const = 0;
    virtual T* GetBuffer() = 0;
    virtual const T* GetBufferEnd() const = 0;
    virtual T* GetBufferEnd() = 0;
    // GetBuffer() + (location - origin), unchecked; valid from start to end inclusive.
    virtual const T* GetPointer(std::int32_t location) const = 0;
    virtual T* GetPointer(std::int32_t location) = 0;
    virtual std::int32_t GetLength() const = 0;
    virtual boost::shared_ptr<CLocatableBuffer<T>> CreateFromData(
        const T* data, const CLocationRange& range) const = 0;
    virtual boost::shared_ptr<CLocatableBuffer<T>> Create(const CLocationRange& range) const = 0;

protected:
    ILocatableBuffer() = default;
    ILocatableBuffer(const ILocatableBuffer&) = default;
    ILocatableBuffer& operator=(const ILocatableBuffer&) = default;
};

namespace detail {
// Element count of a range. Ranges that run backwards, or that hold more
// elements than a 32-bit length can report, cannot size a buffer.
inline std::size_t CheckedRangeLength(const CLocationRange& range) {
    const std::int64_t n =
        static_cast<std::int64_t>(range.end) - static_cast<std::int64_t>(range.start);
    if (n < 0 || n > std::numeric_limits<std::int32_t>::max()) {
        throw std::length_error("located buffer: range cannot size a buffer");
    }
    return static_cast<std::size_t>(n);
}
}  // namespace detail

// The vector base is part of the contract: callers hand the buffer to code
// that expects a std::vector<T> and index its elements directly.
template <class T>
class CLocatableBuffer : public ILocatableBuffer<T>, public std::vector<T> {
public:
    using Vector = std::vector<T>;

    CLocatableBuffer() = default;
    // range.end - range.start zero elements.
    explicit CLocatableBuffer(const CLocationRange& range)
        : Vector(detail::CheckedRangeLength(range)), m_origin(range.start) {}
    // Copies range.end - range.start consecutive elements from data.
    CLocatableBuffer(const T* data, const CLocationRange& range)
        : Vector(data, data + detail::CheckedRangeLength(range)), m_origin(range.start) {}
    CLocatableBuffer(const CLocatableBuffer&) = default;
    CLocatableBuffer& operator=(const CLocatableBuffer&) = default;
    ~CLocatableBuffer() override = default;

    // Resizes at the end (new elements are T's zero) and relabels: no element
    // moves, so element i now stands at range.start + i. On failure nothing changes.
    void SetRange(const CLocationRange& range) override {
        const std::size_t n = detail::CheckedRangeLength(range);
        this->resize(n);
        m_origin = range.start;
    }
    CLocationRange GetRange() const override {
        const std::int64_t end =
            static_cast<std::int64_t>(m_origin) + static_cast<std::int64_t>(this->size());
        return CLocationRange{m_origin, static_cast<std::int32_t>(end)};
    }

    void Swap(ILocatableBuffer<T>& other) override {
        auto* buffer = dynamic_cast<CLocatableBuffer*>(&other);
        if (buffer == nullptr || buffer == this) {
            return;
        }
        Vector::swap(*buffer);
        std::swap(m_origin, buffer->m_origin);
    }

    const T* GetBuffer() const override { return this->empty() ? nullptr : this->data(); }
    T* GetBuffer() override { return this->empty() ? nullptr : this->data(); }
    const T* GetBufferEnd() const override { return GetBuffer() + this->size(); }
    T* GetBufferEnd() override { return GetBuffer() + this->size(); }
    const T* GetPointer(std::int32_t location) const override {
        return GetBuffer() + Offset(location);
    }
    T* GetPointer(std::int32_t location) override { return GetBuffer() + Offset(location); }
    std::int32_t GetLength() const override { return static_cast<std::int32_t>(this->size()); }

    boost::shared_ptr<CLocatableBuffer<T>> CreateFromData(
        const T* data, const CLocationRange& range) const override {
        return boost::shared_ptr<CLocatableBuffer<T>>(new CLocatableBuffer<T>(data, range));
    }
    boost::shared_ptr<CLocatableBuffer<T>> Create(const CLocationRange& range) const override {
        return boost::shared_ptr<CLocatableBuffer<T>>(new CLocatableBuffer<T>(range));
    }

    // Same elements (T's own ==, so a NaN is never equal) and the same origin.
    bool operator==(const CLocatableBuffer& other) const {
        return m_origin == other.m_origin &&
               static_cast<const Vector&>(*this) == static_cast<const Vector&>(other);
    }
    bool operator!=(const CLocatableBuffer& other) const { return !(*this == other); }

private:
    std::ptrdiff_t Offset(std::int32_t location) const {
        return static_cast<std::ptrdiff_t>(location) - static_cast<std::ptrdiff_t>(m_origin);
    }

    std::int32_t m_origin = 0;
};

}  // namespace SL
