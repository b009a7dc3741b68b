#include "sound/model/Logger.h"

#include <deque>
#include <new>
#include <utility>

namespace SL {

CGeneralStringBuffer::CGeneralStringBuffer(IPrinter& printer)
    : std::basic_stringbuf<char>(std::ios_base::out), m_printer(printer) {}

CGeneralStringBuffer::~CGeneralStringBuffer() {
    // A destructor must not throw; a printer that fails here loses the last text.
    try {
        HandOver();
    } catch (...) {
    }
}

CGeneralStringBuffer::int_type CGeneralStringBuffer::overflow(int_type c) {
    return std::basic_stringbuf<char>::overflow(c);
}

int CGeneralStringBuffer::sync() {
    HandOver();
    return 0;
}

void CGeneralStringBuffer::HandOver() {
    char* const begin = pbase();
    char* const end = pptr();
    if (begin == nullptr || begin == end) {
        return;
    }
    const std::string text(begin, end);
    // Rewind before printing so that a printer writing to this same logger
    // starts a fresh piece instead of receiving its own text again. The storage
    // stays allocated for reuse.
    setp(begin, epptr());
    m_printer.Print(text);
}

CLogger::CLogger(boost::shared_ptr<CGeneralStringBuffer::IPrinter> printer)
    : std::ostream(nullptr), m_printer(std::move(printer)) {
    if (m_printer) {
        try {
            m_buffer.reset(new CGeneralStringBuffer(*m_printer));
        } catch (const std::bad_alloc&) {
            m_buffer.reset();
        }
    }
    // rdbuf clears the state: good with a buffer, bad without one. Flags, fill
    // and tie are those of a fresh stream from the base constructor.
    rdbuf(m_buffer.get());
}

CLogger::~CLogger() {
    // Detach first; the buffer's destruction then hands over any pending text
    // while the printer is still held.
    rdbuf(nullptr);
}

namespace {

// Destroys its loggers from the last pushed to the first at program exit.
class CLoggerStack {
public:
    ~CLoggerStack() {
        while (!m_loggers.empty()) {
            m_loggers.pop_back();
        }
    }
    std::deque<boost::shared_ptr<CLogger>>& Loggers() { return m_loggers; }

private:
    std::deque<boost::shared_ptr<CLogger>> m_loggers;
};

CLoggerStack& Stack() {
    static CLoggerStack stack;
    return stack;
}

}  // namespace

std::ostream& GetLogger() {
    auto& loggers = Stack().Loggers();
    if (loggers.empty()) {
        PushLogger(boost::shared_ptr<CGeneralStringBuffer::IPrinter>(new CLogger::CNullPrinter));
    }
    return *loggers.back();
}

void PushLogger(boost::shared_ptr<CGeneralStringBuffer::IPrinter> printer) {
    Stack().Loggers().push_back(boost::shared_ptr<CLogger>(new CLogger(std::move(printer))));
}

}  // namespace SL
