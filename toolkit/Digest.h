// A 64-bit digest of bytes (the XXH64 function, seed 0, from libxxhash), to
// tell a file this program wrote from any other file under the same name. Not
// a protection against someone who forges files on purpose: a fast check of
// identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct XXH64_state_s;

namespace GT {

class CDigest {
public:
    // Throws std::bad_alloc when its state cannot be allocated.
    CDigest();
    ~CDigest();
    CDigest(const CDigest& other);
    CDigest& operator=(const CDigest& other);

    // Adds bytes; a digest of pieces equals the digest of their concatenation.
    void Add(const void* data, std::size_t size);
    std::uint64_t Value() const;
    std::uint64_t Size() const { return m_total; }

private:
    struct CFree {
        void operator()(XXH64_state_s* state) const;
    };

    std::unique_ptr<XXH64_state_s, CFree> m_state;
    std::uint64_t m_total = 0;
};

std::uint64_t DigestOf(const std::string& bytes);

// A file's size and digest, read through the system-call seam; false when it
// is not a regular file or cannot be read whole.
[[nodiscard]] bool DigestFile(const std::string& path, std::uint64_t* size, std::uint64_t* digest);

}  // namespace GT
