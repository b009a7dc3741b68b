/*
 * Opens the file at one path as a binary input or output stream, from scratch on each call. Both
 * open calls first ask KindOf what the path names at that moment, then hand a new standard stream
 * to Opened, which turns a failed open into an empty pointer. No stream is kept here, so the calls
 * need no particular order.
 */
#include "sound/files/FileDataSource.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace SL {

namespace {

enum class PathKind { Missing, Regular, Other };

// The kind of what the path names, following symbolic links.
PathKind KindOf(const std::string& path) {
    if (path.empty())
        return PathKind::Missing;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Tested before ec, because a missing file may set ec as well. Any other error, such as a
    // directory that may not be searched, counts as Other, so neither open call goes on.
    if (status.type() == std::filesystem::file_type::not_found)
        return PathKind::Missing;
    if (ec)
        return PathKind::Other;
    return status.type() == std::filesystem::file_type::regular ? PathKind::Regular
                                                                : PathKind::Other;
}

template <class Stream>
boost::shared_ptr<Stream> Opened(Stream* stream) {
    boost::shared_ptr<Stream> result(stream);
    if (result->fail() || result->bad())
        result.reset();
    return result;
}

}  // namespace

CFileDataSource::CFileDataSource(const std::string& path, bool readWrite)
    : m_path(path), m_readWrite(readWrite) {}

boost::shared_ptr<std::istream> CFileDataSource::OpenInput() {
    if (KindOf(m_path) != PathKind::Regular)
        return boost::shared_ptr<std::istream>();
    return Opened(new std::ifstream(m_path, std::ios::in | std::ios::binary));
}

boost::shared_ptr<std::ostream> CFileDataSource::OpenOutput() {
    const PathKind kind = KindOf(m_path);
    if (kind == PathKind::Other)
        return boost::shared_ptr<std::ostream>();
    if (m_readWrite) {
        if (kind != PathKind::Regular)
            return boost::shared_ptr<std::ostream>();
        // The shared pointer owns the whole bidirectional stream.
        return Opened(new std::fstream(m_path, std::ios::in | std::ios::out | std::ios::binary));
    }
    // Reached for a missing file and for an existing regular one.
    return Opened(new std::ofstream(m_path, std::ios::out | std::ios::trunc | std::ios::binary));
}

}  // namespace SL
