// Byte-order flags and the helpers that move 16-, 24-, 32- and 80-bit values
// between memory and byte streams in a given byte order.
#pragma once

#include "toolkit/Platform.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <type_traits>

namespace GT {

// Byte order values: 0 big-endian (most significant byte first), 1 little-endian.
class CEndianness {
public:
    static constexpr int BIG = 0;
    static constexpr int LITTLE = 1;
    // The byte order of the machine; values are converted exactly when an
    // object's byte order differs from it.
    static constexpr int NATIVE = LITTLE;

    explicit CEndianness(int endianness = NATIVE) : m_endianness(endianness) {}

protected:
    std::int32_t m_endianness;
};

// Reverses size bytes in place (first with last, moving inwards).
inline void ReverseBytes(char* data, unsigned size) {
    if (size < 2) {
        return;
    }
    char* a = data;
    char* b = data + size - 1;
    while (a < b) {
        const char t = *a;
        *a++ = *b;
        *b-- = t;
    }
}

class IEndianed : public CEndianness {
public:
    virtual void SetEndianness(int endianness) = 0;
    virtual int GetEndianness() const = 0;
    virtual bool IsBigEndian() const { return GetEndianness() == BIG; }
    virtual bool IsLittleEndian() const { return GetEndianness() == LITTLE; }

protected:
    explicit IEndianed(int endianness = NATIVE) : CEndianness(endianness) {}
    IEndianed(const IEndianed&) = default;
    IEndianed& operator=(const IEndianed&) = default;
    // Never deleted through this interface.
    ~IEndianed() = default;
};

class CEndianed : public IEndianed {
public:
    explicit CEndianed(int endianness = NATIVE) : IEndianed(endianness) {}
    CEndianed(const CEndianed&) = default;
    CEndianed& operator=(const CEndianed&) = default;
    ~CEndianed() = default;

    void SetEndianness(int endianness) override { m_endianness = endianness; }
    int GetEndianness() const override { return m_endianness; }

    // Three bytes to a value sign-extended from bit 23. Byte order 0: bytes[0]
    // is the most significant; any other order: bytes[2] is.
    void ReadInt24(const unsigned char* bytes, std::int32_t* value) const {
        std::uint32_t u;
        if (m_endianness == BIG) {
            u = (std::uint32_t(bytes[0]) << 16) | (std::uint32_t(bytes[1]) << 8) | bytes[2];
        } else {
            u = (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[1]) << 8) | bytes[0];
        }
        // Sign extension without shifting a negative value.
        *value = static_cast<std::int32_t>(u) - static_cast<std::int32_t>((u & 0x800000u) << 1);
    }

    // The low 24 bits of the value to three bytes; higher bits are dropped.
    void WriteInt24(const std::int32_t* value, unsigned char* bytes) const {
        const std::uint32_t u = static_cast<std::uint32_t>(*value);
        if (m_endianness == BIG) {
            bytes[0] = static_cast<unsigned char>(u >> 16);
            bytes[1] = static_cast<unsigned char>(u >> 8);
            bytes[2] = static_cast<unsigned char>(u);
        } else {
            bytes[0] = static_cast<unsigned char>(u);
            bytes[1] = static_cast<unsigned char>(u >> 8);
            bytes[2] = static_cast<unsigned char>(u >> 16);
        }
    }

    // Reverses the bytes unless the byte order is little-endian.
    void ConvertByteOrder(char* data, unsigned size) const {
        if (m_endianness != LITTLE) {
            ReverseBytes(data, size);
        }
    }
};

// Conversions between double and the 10-byte x87 double-extended format,
// bytes least significant first (significand in bytes 0-7, sign and biased
// exponent in bytes 8-9). Pure integer code, exact and rounding to nearest
// even; they do not depend on the host having an 80-bit long double.
double ExtendedToDouble(const unsigned char* bytes);
void DoubleToExtended(double value, unsigned char* bytes);

// Stream helpers for one byte order; chunk readers and writers use a local one.
class CEndianedStreamUtilities : public CEndianed {
public:
    explicit CEndianedStreamUtilities(int endianness = NATIVE) : CEndianed(endianness) {}

    // Reads a 16- or 32-bit value. The value changes only when the stream is
    // still good afterwards; otherwise the stream's state reports the failure.
    template <class T>
    void Read(std::istream& stream, T& value) const {
        static_assert(std::is_integral<T>::value && (sizeof(T) == 2 || sizeof(T) == 4),
                      "16- and 32-bit integers only");
        char buffer[sizeof(T)];
        stream.read(buffer, sizeof(T));
        if (!stream.fail()) {
            if (m_endianness != NATIVE) {
                ReverseBytes(buffer, sizeof(T));
            }
            std::memcpy(&value, buffer, sizeof(T));
        }
    }

    template <class T>
    void Write(std::ostream& stream, const T& value) const {
        static_assert(std::is_integral<T>::value && (sizeof(T) == 2 || sizeof(T) == 4),
                      "16- and 32-bit integers only");
        char buffer[sizeof(T)];
        std::memcpy(buffer, &value, sizeof(T));
        if (m_endianness != NATIVE) {
            ReverseBytes(buffer, sizeof(T));
        }
        stream.write(buffer, sizeof(T));
    }

    // Reads a 10-byte extended value; on a short read the target keeps its value.
    void ReadExtended(std::istream& stream, double* value) const;
    void WriteExtended(std::ostream& stream, const double* value) const;
};

}  // namespace GT
