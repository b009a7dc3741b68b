// Serialisation interfaces shared by chunks, whole-file trees and card files.
#pragma once

#include <istream>
#include <ostream>

namespace SL {

// Read and Write return true when the stream has neither its fail nor its bad
// flag set afterwards; end-of-file alone is no failure.
class IStreamable {
public:
    virtual ~IStreamable() = default;
    virtual bool Read(std::istream& in) = 0;
    virtual bool Write(std::ostream& out) = 0;

protected:
    static bool IsStreamGood(const std::ios& s) {
        return !(s.rdstate() & (std::ios::failbit | std::ios::badbit));
    }
};

// A whole-file object. IsReadable looks only at what identifies the file and
// leaves the stream where it found it.
class IDto : public virtual IStreamable {
public:
    virtual bool IsReadable(std::istream& in) = 0;
};

}  // namespace SL
