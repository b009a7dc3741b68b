#include "toolkit/Digest.h"

#include <algorithm>
#include <cstring>

#include "toolkit/FileSystemDetail.h"

namespace GT {

namespace {

constexpr std::uint64_t kPrime1 = 11400714785074694791ull;
constexpr std::uint64_t kPrime2 = 14029467366897019727ull;
constexpr std::uint64_t kPrime3 = 1609587929392839161ull;
constexpr std::uint64_t kPrime4 = 9650029242287828579ull;
constexpr std::uint64_t kPrime5 = 2870177450012600261ull;

inline std::uint64_t RotateLeft(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

// Little-endian loads whatever the alignment (the host is little-endian).
inline std::uint64_t Load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t Load32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
    lane += input * kPrime2;
    lane = RotateLeft(lane, 31);
    return lane * kPrime1;
}

inline std::uint64_t Merge(std::uint64_t hash, std::uint64_t lane) {
    hash ^= Round(0, lane);
    return hash * kPrime1 + kPrime4;
}

}  // namespace

CDigest::CDigest() : m_lanes{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void CDigest::Add(const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    m_total += size;
    if (m_pendingSize > 0) {
        const std::size_t take = std::min(size, sizeof m_pending - m_pendingSize);
        std::memcpy(m_pending + m_pendingSize, p, take);
        m_pendingSize += take;
        p += take;
        size -= take;
        if (m_pendingSize < sizeof m_pending)
            return;
        for (int i = 0; i < 4; ++i)
            m_lanes[i] = Round(m_lanes[i], Load64(m_pending + 8 * i));
        m_pendingSize = 0;
    }
    std::uint64_t v[4] = {m_lanes[0], m_lanes[1], m_lanes[2], m_lanes[3]};
    for (; size >= 32; p += 32, size -= 32) {
        v[0] = Round(v[0], Load64(p));
        v[1] = Round(v[1], Load64(p + 8));
        v[2] = Round(v[2], Load64(p + 16));
        v[3] = Round(v[3], Load64(p + 24));
    }
    for (int i = 0; i < 4; ++i)
        m_lanes[i] = v[i];
    std::memcpy(m_pending, p, size);
    m_pendingSize = size;
}

std::uint64_t CDigest::Value() const {
    std::uint64_t hash;
    if (m_total >= 32) {
        hash = RotateLeft(m_lanes[0], 1) + RotateLeft(m_lanes[1], 7) + RotateLeft(m_lanes[2], 12) +
               RotateLeft(m_lanes[3], 18);
        for (const std::uint64_t lane : m_lanes)
            hash = Merge(hash, lane);
    } else {
        hash = m_lanes[2] + kPrime5;  // the seed, 0, plus the fifth prime
    }
    hash += m_total;
    const unsigned char* p = m_pending;
    std::size_t left = m_pendingSize;
    for (; left >= 8; p += 8, left -= 8) {
        hash ^= Round(0, Load64(p));
        hash = RotateLeft(hash, 27) * kPrime1 + kPrime4;
    }
    if (left >= 4) {
        hash ^= static_cast<std::uint64_t>(Load32(p)) * kPrime1;
        hash = RotateLeft(hash, 23) * kPrime2 + kPrime3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left) {
        hash ^= static_cast<std::uint64_t>(*p) * kPrime5;
        hash = RotateLeft(hash, 11) * kPrime1;
    }
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

std::uint64_t DigestOf(const std::string& bytes) {
    CDigest digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.Value();
}

bool DigestFile(const std::string& path, std::uint64_t* size, std::uint64_t* digest) {
    CDigest sum;
    if (!FileSystemDetail::ReadRegularFile(
            path, static_cast<std::size_t>(-1),
            [&sum](const char* bytes, std::size_t n) { sum.Add(bytes, n); }))
        return false;
    *size = sum.Size();
    *digest = sum.Value();
    return true;
}

}  // namespace GT
