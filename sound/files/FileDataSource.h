// Named files that hand out byte streams on demand. A source holds no open
// file: every open call makes a new, independent stream, and the file closes
// when the last holder of that stream lets it go.
#pragma once

#include <boost/shared_ptr.hpp>

#include <istream>
#include <ostream>
#include <string>

namespace SL {

class IDataSource {
public:
    virtual ~IDataSource() = default;
    virtual std::string GetPath() const = 0;
    // Empty when the file cannot be opened.
    virtual boost::shared_ptr<std::istream> OpenInput() = 0;
    virtual boost::shared_ptr<std::ostream> OpenOutput() = 0;

protected:
    IDataSource() = default;
    IDataSource(const IDataSource&) = default;
    IDataSource& operator=(const IDataSource&) = default;
};

// Streams are binary. OpenInput reads from byte 0. OpenOutput creates the file
// or truncates it to 0 bytes at once; with readWrite set it instead opens an
// existing file for update, keeping every byte (a missing file then fails),
// which is how a header is rewritten in front of samples already stored.
//
// Only regular files are opened (a symbolic link to one counts): a FIFO or a
// device would block the open or never end a read, so the result is empty.
class CFileDataSource : public IDataSource {
public:
    CFileDataSource(const std::string& path, bool readWrite);
    ~CFileDataSource() override = default;

    std::string GetPath() const override { return m_path; }
    boost::shared_ptr<std::istream> OpenInput() override;
    boost::shared_ptr<std::ostream> OpenOutput() override;

    bool IsReadWrite() const { return m_readWrite; }

private:
    std::string m_path;
    bool m_readWrite;
};

}  // namespace SL
