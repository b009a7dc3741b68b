// The logger: text written to the current logger reaches its printer once per flush.
#pragma once

#include <boost/shared_ptr.hpp>

#include <ostream>
#include <sstream>
#include <string>

namespace SL {

// Write-only string buffer that hands what was written since the previous
// hand-over to its printer on every sync, and once more when destroyed.
class CGeneralStringBuffer : public std::basic_stringbuf<char> {
public:
    class IPrinter {
    public:
        virtual ~IPrinter() = default;
        virtual void Print(const std::string& text) = 0;
    };

    // The printer is not owned; it must outlive the buffer.
    explicit CGeneralStringBuffer(IPrinter& printer);
    ~CGeneralStringBuffer() override;

    CGeneralStringBuffer(const CGeneralStringBuffer&) = delete;
    CGeneralStringBuffer& operator=(const CGeneralStringBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void HandOver();

    IPrinter& m_printer;
};

// An output stream over a CGeneralStringBuffer that keeps its printer alive.
class CLogger : public std::ostream {
public:
    // Discards everything; the printer of the bottom logger.
    class CNullPrinter : public CGeneralStringBuffer::IPrinter {
    public:
        void Print(const std::string&) override {}
    };

    explicit CLogger(boost::shared_ptr<CGeneralStringBuffer::IPrinter> printer);
    ~CLogger() override;

    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

private:
    // Declared in this order so the buffer (whose destruction hands over the
    // last text) goes before the printer.
    boost::shared_ptr<CGeneralStringBuffer::IPrinter> m_printer;
    boost::shared_ptr<CGeneralStringBuffer> m_buffer;
};

// The current logger, the top of a process-wide stack; on an empty stack a
// null-printer logger is pushed first. The reference stays valid until exit.
// Not safe for concurrent use: all writers share the user-interface thread.
std::ostream& GetLogger();

// Makes a logger on the printer and makes it the current one. Nothing pops.
void PushLogger(boost::shared_ptr<CGeneralStringBuffer::IPrinter> printer);

}  // namespace SL
