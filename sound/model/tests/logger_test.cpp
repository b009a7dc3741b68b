/*
 * Checks how text streamed into a logger reaches its printer and which logger is current. Text
 * gathers in the stream's buffer until a flush or the logger's destruction hands it to the printer
 * as one piece. Recording printers stand at the far end and keep the pieces for comparison, so the
 * tests can see the boundaries as well as the text. The stack of loggers behind the free functions
 * is shared state that outlives a single test.
 */
#include "sound/model/Logger.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

class CRecordingPrinter : public SL::CGeneralStringBuffer::IPrinter {
public:
    // The sink is not owned and must outlive the printer, whose destructor still writes to it.
    explicit CRecordingPrinter(std::vector<std::string>* sink = nullptr) : m_sink(sink) {}
    // The marker goes into the same list as the text, so one list shows whether the text was
    // printed before the printer was released.
    ~CRecordingPrinter() override {
        if (m_sink != nullptr) {
            m_sink->push_back("<printer released>");
        }
    }
    void Print(const std::string& text) override {
        // This list dies with the printer. Tests that look at events after its release need the
        // sink instead.
        pieces.push_back(text);
        if (m_sink != nullptr) {
            m_sink->push_back(text);
        }
    }
    std::vector<std::string> pieces;

private:
    std::vector<std::string>* m_sink;
};

struct FlushCase {
    const char* label;
    // A plain function pointer, so the lambdas in the cases must not capture anything.
    void (*write)(std::ostream&);
    std::vector<std::string> expected;
};

class LoggerFlushTest : public ::testing::TestWithParam<FlushCase> {};

TEST_P(LoggerFlushTest, HandsOverOnePiecePerFlush) {
    auto printer = boost::make_shared<CRecordingPrinter>();
    {
        // The inner block destroys the logger before the pieces are compared, so an extra piece
        // handed over on destruction would be noticed. The printer survives because the test holds
        // its own reference.
        SL::CLogger logger(printer);
        GetParam().write(logger);
        EXPECT_TRUE(logger.good());
    }
    EXPECT_EQ(printer->pieces, GetParam().expected);
}

// Pieces follow flushes, not line ends: "a\nb\n" with one flush is one piece, while "no end" and
// "\n\n" with a flush each are two. An empty buffer gives no piece at all, so never_written
// expects an empty list.
INSTANTIATE_TEST_SUITE_P(
    Pieces, LoggerFlushTest,
    ::testing::Values(
        FlushCase{"one_line", [](std::ostream& s) { s << "abc" << '\n'
                                                      << std::flush; }, {"abc\n"}},
        FlushCase{"two_lines_one_flush",
                  [](std::ostream& s) {
                      s << "a\nb\n";
                      s.flush();
                  },
                  {"a\nb\n"}},
        FlushCase{"endl", [](std::ostream& s) { s << "x" << std::endl; }, {"x\n"}},
        FlushCase{"double_flush",
                  [](std::ostream& s) {
                      s << "a\n";
                      s.flush();
                      // The first flush has emptied the buffer, so this one must not hand over an
                      // empty string as a second piece.
                      s.flush();
                  },
                  {"a\n"}},
        FlushCase{"never_written", [](std::ostream& s) { s.flush(); }, {}},
        FlushCase{"no_line_end_added_or_removed",
                  [](std::ostream& s) { s << "no end" << std::flush << "\n\n"
                                          << std::flush; },
                  {"no end", "\n\n"}},
        FlushCase{
            "numbers_and_pieces",
            [](std::ostream& s) { s << 12 << ' ' << 3.5 << std::flush << "next" << std::flush; },
            {"12 3.5", "next"}}),
    [](const ::testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.label); });

TEST(LoggerTest, NothingReachesThePrinterBeforeAFlush) {
    auto printer = boost::make_shared<CRecordingPrinter>();
    SL::CLogger logger(printer);
    logger << "first\n"
           << "second\n";
    // Growing the buffer well past its first allocation is no hand-over either.
    logger << std::string(10000, 'z');
    // By now 13 + 10000 characters are waiting, and none of them may have been printed.
    EXPECT_TRUE(printer->pieces.empty());
    logger.flush();
    // Stops the test if there is no piece, since the next check reads element 0.
    ASSERT_EQ(printer->pieces.size(), 1u);
    EXPECT_EQ(printer->pieces[0], "first\nsecond\n" + std::string(10000, 'z'));
    logger << "later" << std::flush;
    ASSERT_EQ(printer->pieces.size(), 2u);
    // Only the new text arrives, which shows that the flush also emptied the buffer.
    EXPECT_EQ(printer->pieces[1], "later");
}

TEST(LoggerTest, DestructionHandsOverPendingTextBeforeReleasingThePrinter) {
    // Declared outside the block because the printer writes its release marker while the block is
    // being left.
    std::vector<std::string> events;
    {
        auto printer = boost::make_shared<CRecordingPrinter>(&events);
        SL::CLogger logger(printer);
        printer.reset();  // the logger now holds the only reference
        logger << "pending";
    }
    EXPECT_EQ(events, (std::vector<std::string>{"pending", "<printer released>"}));
}

TEST(LoggerTest, FreshStreamState) {
    auto printer = boost::make_shared<CRecordingPrinter>();
    SL::CLogger logger(printer);
    EXPECT_TRUE(logger.good());
    // These are the defaults that std::basic_ios::init sets, so a logger formats like any newly
    // opened standard stream.
    EXPECT_EQ(logger.fill(), ' ');
    EXPECT_EQ(logger.tie(), nullptr);
    EXPECT_EQ(logger.flags(), std::ios_base::dec | std::ios_base::skipws);
}

TEST(LoggerTest, WithoutAPrinterTheStreamIsBadAndIgnoresWrites) {
    // Braces are needed here: with parentheses the line would declare a function named logger
    // instead of an object.
    SL::CLogger logger{boost::shared_ptr<SL::CGeneralStringBuffer::IPrinter>()};
    EXPECT_TRUE(logger.bad());
    logger << "ignored" << std::endl;  // must not crash
}

TEST(LoggerTest, StackGrowsAndOnlyTheTopIsCurrent) {
    // Both pushes below stay on the stack after the test, so a test that wants the bottom logger
    // to be current has to run before this one.
    std::ostream& bottom = SL::GetLogger();
    EXPECT_EQ(&SL::GetLogger(), &bottom);
    // The null printer discards without error.
    bottom << "discarded" << std::endl;
    EXPECT_TRUE(bottom.good());

    auto first = boost::make_shared<CRecordingPrinter>();
    SL::PushLogger(first);
    // The reference is used again after the second push, so growing the stack must not move or
    // destroy the loggers already on it.
    std::ostream& firstLogger = SL::GetLogger();
    EXPECT_NE(&firstLogger, &bottom);
    firstLogger << "to first" << std::endl;

    auto second = boost::make_shared<CRecordingPrinter>();
    SL::PushLogger(second);
    std::ostream& secondLogger = SL::GetLogger();
    EXPECT_NE(&secondLogger, &firstLogger);
    SL::GetLogger() << "to second" << std::endl;
    // A reference taken before the push still reaches the earlier printer.
    firstLogger << "still first" << std::endl;

    // The second entry was written after the second push. It arrives here because a push changes
    // what GetLogger returns, not where an existing logger prints.
    EXPECT_EQ(first->pieces, (std::vector<std::string>{"to first\n", "still first\n"}));
    EXPECT_EQ(second->pieces, (std::vector<std::string>{"to second\n"}));
    EXPECT_EQ(&SL::GetLogger(), &secondLogger);
}

// A printer that writes back into the logger it serves receives its own text
// only as a new piece, never again as part of the one being printed.
class CEchoPrinter : public SL::CGeneralStringBuffer::IPrinter {
public:
    void Print(const std::string& text) override {
        pieces.push_back(text);
        // Only the first call writes back. Without the size check every echo would cause another
        // one.
        if (logger != nullptr && pieces.size() == 1) {
            *logger << "echo";
        }
    }
    // Not owned, and null until the test sets it: the logger needs its printer at construction, so
    // the link back can only be made afterwards.
    std::ostream* logger = nullptr;
    std::vector<std::string> pieces;
};

TEST(LoggerTest, PrinterWritingToItsLoggerStartsAFreshPiece) {
    auto printer = boost::make_shared<CEchoPrinter>();
    {
        SL::CLogger logger(printer);
        printer->logger = &logger;
        logger << "one" << std::flush;
        // The printer outlives the logger, so the pointer is cleared while the logger still
        // exists.
        printer->logger = nullptr;
    }
    // Print doesn't flush what it writes back, so "echo" may stay pending until the logger is
    // destroyed. The comparison therefore comes after the block.
    EXPECT_EQ(printer->pieces, (std::vector<std::string>{"one", "echo"}));
}

}  // namespace
