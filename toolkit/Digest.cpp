/*
 * Hashes bytes piecewise through a library state on the heap, in one call, or straight from a
 * file. All three ways use seed 0, so equal bytes give equal values.
 */
#include "toolkit/Digest.h"

#include <xxhash.h>

#include <new>

#include "toolkit/FileSystemDetail.h"

namespace GT {

namespace {

XXH64_state_t* NewState() {
    XXH64_state_t* state = XXH64_createState();
    if (!state)
        throw std::bad_alloc();
    return state;
}

}  // namespace

void CDigest::CFree::operator()(XXH64_state_s* state) const {
    XXH64_freeState(state);
}

CDigest::CDigest() : m_state(NewState()) {
    XXH64_reset(m_state.get(), 0);
}

CDigest::~CDigest() = default;

// The copy gets a state of its own, so both objects can continue separately from the same prefix.
CDigest::CDigest(const CDigest& other) : m_state(NewState()), m_total(other.m_total) {
    XXH64_copyState(m_state.get(), other.m_state.get());
}

CDigest& CDigest::operator=(const CDigest& other) {
    if (this != &other) {
        XXH64_copyState(m_state.get(), other.m_state.get());
        m_total = other.m_total;
    }
    return *this;
}

void CDigest::Add(const void* data, std::size_t size) {
    if (size == 0)
        return;
    XXH64_update(m_state.get(), data, size);
    m_total += size;
}

std::uint64_t CDigest::Value() const {
    // Taking the digest leaves the state as it was, so more bytes may be added afterwards.
    return XXH64_digest(m_state.get());
}

std::uint64_t DigestOf(const std::string& bytes) {
    return XXH64(bytes.data(), bytes.size(), 0);
}

bool DigestFile(const std::string& path, std::uint64_t* size, std::uint64_t* digest) {
    CDigest sum;
    // Both outputs are assigned only after the read has succeeded.
    if (!FileSystemDetail::ReadRegularFile(
            path, static_cast<std::size_t>(-1),
            [&sum](const char* bytes, std::size_t n) { sum.Add(bytes, n); }))
        return false;
    *size = sum.Size();
    *digest = sum.Value();
    return true;
}

}  // namespace GT
