// File data sources: open modes, truncation, update in place, independence
// of the streams handed out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "filebuf_support.h"
#include "sound/files/FileDataSource.h"
#include "toolkit/tests/support/test_support.h"

namespace {

using filebuf_test::Bytes;
using filebuf_test::CTempDir;

TEST(FileBufDataSource, OpenModes) {
    CTempDir dir;
    const std::string existing = dir.File("existing");
    const std::string missing = dir.File("missing");
    const std::string fifo = dir.File("fifo");
    // Opening a pipe with no one at the other end normally blocks, so a source that failed to
    // refuse it would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes content{1, 2, 3, 4, 5, 6};
    struct Case {
        std::string path;
        bool readWrite;
        bool output;
        bool opens;
        bool existsAfter;
        // Checked only for regular files; in the rows for pipes, folders and missing paths the 0
        // is a filler.
        std::size_t sizeAfter;
    };
    const Case cases[] = {
        {existing, false, false, true, true, 6},
        {existing, true, false, true, true, 6},
        {existing, false, true, true, true, 0},  // truncated at once, nothing written
        {existing, true, true, true, true, 6},   // update: every byte kept
        {missing, false, false, false, false, 0},
        {missing, true, true, false, false, 0},  // update of a missing file creates nothing
        {missing, false, true, true, true, 0},
        {"", false, false, false, false, 0},
        {"", false, true, false, false, 0},
        {dir.Path(), false, false, false, true, 0},
        {fifo, false, false, false, true, 0},  // would block until a writer came
        {fifo, false, true, false, true, 0},   // would block until a reader came
        {fifo, true, true, false, true, 0},
    };
    for (const Case& c : cases) {
        // Rows change the disk: one truncates the existing file and another creates the missing
        // one. Both are put back first, so the rows do not depend on their order.
        kdtest::WriteFile(existing, content);
        std::filesystem::remove(missing);
        SL::CFileDataSource source(c.path, c.readWrite);
        EXPECT_EQ(source.GetPath(), c.path);
        // The returned pointer is a temporary that is gone at the end of the statement, so the
        // stream is released before the file is measured.
        const bool opened = c.output ? static_cast<bool>(source.OpenOutput())
                                     : static_cast<bool>(source.OpenInput());
        EXPECT_EQ(opened, c.opens) << c.path << " rw " << c.readWrite << " out " << c.output;
        if (c.path.empty())
            continue;
        EXPECT_EQ(std::filesystem::exists(c.path), c.existsAfter) << c.path;
        if (c.existsAfter && std::filesystem::is_regular_file(c.path)) {
            EXPECT_EQ(std::filesystem::file_size(c.path), c.sizeAfter)
                << c.path << " rw " << c.readWrite;
        }
    }
}

TEST(FileBufDataSource, StreamsAreIndependentAndOutliveTheSource) {
    CTempDir dir;
    const std::string path = dir.File("f");
    kdtest::WriteFile(path, Bytes{10, 20, 30, 40, 50});
    boost::shared_ptr<std::istream> a, b;
    boost::shared_ptr<std::ostream> update;
    {
        // The inner scope destroys the source while its three streams stay in use, so they must
        // not depend on it.
        SL::CFileDataSource source(path, true);
        a = source.OpenInput();
        b = source.OpenInput();
        update = source.OpenOutput();
    }
    ASSERT_TRUE(a && b && update);
    EXPECT_EQ(a->get(), 10);
    EXPECT_EQ(a->get(), 20);
    // a has already read two bytes; b still starts at 10, so each stream keeps its own position.
    EXPECT_EQ(b->get(), 10);
    // Bytes written at an offset overwrite only themselves.
    update->seekp(3);
    // Offset 3 holds 40, which becomes 99; the 50 after it shows that the file was not cut at the
    // write position.
    update->put(static_cast<char>(99));
    update->flush();
    // Dropping the stream closes the file before it is read back.
    update.reset();
    EXPECT_EQ(kdtest::ReadFileBytes(path), (Bytes{10, 20, 30, 99, 50}));
}

}  // namespace
