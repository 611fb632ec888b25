/*
 * Names the kind of a caught error and carries a stack trace along with it. The runtime's own
 * exceptions hold their trace in a Trace field; any other std::exception gets an entry in a map
 * keyed by its address, which also holds an exception_ptr to it. Cascade, called inside a catch
 * block, appends a label to the current error's trace and rethrows it. ReportToStderr prints the
 * kind, message and trace.
 */
#include "RuntimeExceptionPlus.h"

#include <cstdio>
#include <map>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "platform/runtime/RuntimeException.h"

namespace RuntimeExceptionPlus {

namespace {

// Traces of errors that are not the runtime's own kind (those carry their trace inside),
// by the error object's address. Each entry keeps its error alive, so an address is never
// reused by another error while its entry exists.
struct Entry {
    std::exception_ptr keep;
    std::string trace;
};
std::map<const void*, Entry>& excStacks() {
    static std::map<const void*, Entry> m;
    return m;
}

const char* const kUnknown = "Unknown exception type (possibly from a plugin)";

}  // namespace

std::string type(const std::exception& e) {
    using namespace rt;
    // Sub-kinds come before their base kinds, as in the table of kinds.
    if (dynamic_cast<const IllegalCastException*>(&e) || dynamic_cast<const std::bad_cast*>(&e))
        return "BadCastException";
    if (dynamic_cast<const KeyNotFoundException*>(&e)) return "MissingKeyException";
    if (dynamic_cast<const OutOfBoundsException*>(&e) || dynamic_cast<const std::out_of_range*>(&e))
        return "IndexRangeException";
    if (dynamic_cast<const OutOfMemoryException*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
        return "MemoryExhaustedException";
    if (dynamic_cast<const ScriptBusyException*>(&e)) return "ScriptBusyException";
    if (dynamic_cast<const ScriptException*>(&e)) return "ScriptFailureException";
    if (dynamic_cast<const RegExSearchPatternException*>(&e)) return "PatternSyntaxException";
    if (dynamic_cast<const RegExException*>(&e)) return "PatternFailureException";
    if (dynamic_cast<const ShellNotAvailableException*>(&e)) return "ShellUnavailableException";
    if (dynamic_cast<const ShellNotRunningException*>(&e)) return "ShellStoppedException";
    if (dynamic_cast<const StackOverflowException*>(&e)) return "StackExhaustedException";
    if (dynamic_cast<const TypeMismatchException*>(&e)) return "ValueTypeException";
    if (dynamic_cast<const UnsupportedFormatException*>(&e)) return "DataFormatException";
    if (dynamic_cast<const NetworkStackException*>(&e)) return "NetworkStackException";
    if (dynamic_cast<const InvalidParentException*>(&e)) return "ParentControlException";
    if (dynamic_cast<const EndException*>(&e)) return "QuitRequestException";
    if (dynamic_cast<const NilObjectException*>(&e)) return "NullObjectException";
    if (dynamic_cast<const KeychainException*>(&e)) return "KeychainAccessException";
    if (dynamic_cast<const OLEException*>(&e)) return "ComponentObjectException";
    if (dynamic_cast<const RegistryAccessErrorException*>(&e)) return "RegistryAccessException";
    if (dynamic_cast<const SOAPException*>(&e)) return "SoapCallException";
    if (dynamic_cast<const XmlDOMException*>(&e)) return "XmlTreeException";
    if (dynamic_cast<const XmlReaderException*>(&e)) return "XmlParseException";
    if (dynamic_cast<const XmlException*>(&e)) return "XmlFailureException";
    // Standard errors other than bad_cast, out_of_range and bad_alloc, and any runtime kind not
    // tested above, fall through to the unknown text.
    return kUnknown;
}

std::string type(const std::exception_ptr& error) {
    // The error is rethrown only to reach the object; a null pointer, or a thrown value that is
    // not a std::exception, gives the unknown text.
    if (!error) return kUnknown;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return type(e);
    } catch (...) {
        return kUnknown;
    }
}

std::string stackTrace(const std::exception& e) {
    // Gives the empty text when no trace was set for this object.
    if (auto* r = dynamic_cast<const rt::RuntimeException*>(&e)) return r->Trace;
    auto& m = excStacks();
    auto it = m.find(&e);
    return it == m.end() ? std::string() : it->second.trace;
}

std::string stackTrace(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return stackTrace(e);
    } catch (...) {
        return {};
    }
}

void setStackTrace(const std::exception_ptr& error, const std::string& trace) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (rt::RuntimeException& e) {
        e.Trace = trace;
    } catch (const std::exception& e) {
        auto& entry = excStacks()[&e];
        entry.keep = error;
        entry.trace = trace;
    } catch (...) {
    }
}

void Cascade(const std::string& label) {
    std::exception_ptr current = std::current_exception();
    if (!current) std::terminate();   // called outside a handler: a programming error
    // E.g. a trace "A" and label "Parse" become "A\nParse"; the first label on an error with no
    // trace gives "\nParse". The current error is then rethrown, so outer handlers catch it with
    // the longer trace, and Cascade never returns.
    setStackTrace(current, stackTrace(current) + "\n" + label);
    std::rethrow_exception(current);
}

void ReportToStderr(const std::exception_ptr& error) {
    std::string what;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    // The trace is printed straight after the message, so Cascade's leading newline puts each
    // label on its own line; a non-standard error prints an empty message.
    std::fprintf(stderr, "Unhandled %s: %s%s\n", type(error).c_str(), what.c_str(),
                 stackTrace(error).c_str());
}

}  // namespace RuntimeExceptionPlus
