#pragma once
// The runtime's error kinds. Every fault the runtime or the program raises is one of these
// (or a standard exception); the error trace names them by kind.
#include <stdexcept>
#include <string>

namespace rt {

class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const std::string& message = {}, int errorNumber = 0)
        : std::runtime_error(message), ErrorNumber(errorNumber) {}
    int ErrorNumber = 0;
    // The catching layers' labels, each preceded by a line end (see the error trace).
    std::string Trace;
};

#define RT_EXCEPTION(Name, Base)                                                   \
    class Name : public Base {                                                     \
    public:                                                                        \
        explicit Name(const std::string& message = {}, int errorNumber = 0)        \
            : Base(message, errorNumber) {}                                        \
    };

RT_EXCEPTION(IllegalCastException, RuntimeException)
RT_EXCEPTION(KeyNotFoundException, RuntimeException)
RT_EXCEPTION(OutOfBoundsException, RuntimeException)
RT_EXCEPTION(OutOfMemoryException, RuntimeException)
RT_EXCEPTION(ScriptException, RuntimeException)
RT_EXCEPTION(ScriptBusyException, ScriptException)
RT_EXCEPTION(RegExException, RuntimeException)
RT_EXCEPTION(RegExSearchPatternException, RegExException)
RT_EXCEPTION(ShellNotAvailableException, RuntimeException)
RT_EXCEPTION(ShellNotRunningException, RuntimeException)
RT_EXCEPTION(StackOverflowException, RuntimeException)
RT_EXCEPTION(TypeMismatchException, RuntimeException)
RT_EXCEPTION(UnsupportedFormatException, RuntimeException)
RT_EXCEPTION(NetworkStackException, RuntimeException)
RT_EXCEPTION(InvalidParentException, RuntimeException)
RT_EXCEPTION(EndException, RuntimeException)
RT_EXCEPTION(NilObjectException, RuntimeException)
RT_EXCEPTION(KeychainException, RuntimeException)
RT_EXCEPTION(OLEException, RuntimeException)
RT_EXCEPTION(RegistryAccessErrorException, RuntimeException)
RT_EXCEPTION(SOAPException, RuntimeException)
RT_EXCEPTION(XmlException, RuntimeException)
RT_EXCEPTION(XmlDOMException, XmlException)
RT_EXCEPTION(XmlReaderException, XmlException)

#undef RT_EXCEPTION

}  // namespace rt
