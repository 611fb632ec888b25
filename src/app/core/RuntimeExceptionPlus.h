#pragma once
// The error trace: every runtime error can carry a trace, a text to which each catching layer
// appends one line naming itself, and can be asked for the name of its kind.
//
// A layer that takes part wraps its whole body like this:
//     try { ... } catch (...) { RuntimeExceptionPlus::Cascade("SiteURLS.AddURLToCheck"); }
// Cascade appends a line end and the label to the error's trace and raises the same error
// object again, so the caller sees the same error with a longer trace.
#include <exception>
#include <string>

namespace RuntimeExceptionPlus {

// The name of the error's kind, or "Unknown exception type (possibly from a plugin)".
std::string type(const std::exception_ptr& error);
std::string type(const std::exception& error);

// The trace kept for the error (by identity); empty when no layer has caught it.
std::string stackTrace(const std::exception_ptr& error);
std::string stackTrace(const std::exception& error);
// Replaces the error's trace.
void setStackTrace(const std::exception_ptr& error, const std::string& trace);

// Only inside a catch handler: append a line end and `label` to the trace of the error being
// handled, then raise that same error again. Never returns.
[[noreturn]] void Cascade(const std::string& label);

// The last resort when no report window exists: kind, message and trace on standard error.
void ReportToStderr(const std::exception_ptr& error);

}  // namespace RuntimeExceptionPlus
