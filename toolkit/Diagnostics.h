// Lines for whoever reads the program's standard error: what the program
// decided without asking the user (a file it left alone, a setting it could
// not keep), which would be wrong to show in a message box. Every line starts
// with "kd770mx: ".
#pragma once

#include <functional>
#include <string>

namespace GT {

// Writes "kd770mx: <line>\n" to standard error, or hands the line to the sink
// a test installed.
void ReportDiagnostic(const std::string& line);

// Tests: every line goes to `sink` instead, until the object goes away.
class CScopedDiagnosticSink {
public:
    explicit CScopedDiagnosticSink(std::function<void(const std::string&)> sink);
    ~CScopedDiagnosticSink();
    CScopedDiagnosticSink(const CScopedDiagnosticSink&) = delete;
    CScopedDiagnosticSink& operator=(const CScopedDiagnosticSink&) = delete;

private:
    std::function<void(const std::string&)> m_previous;
};

}  // namespace GT
