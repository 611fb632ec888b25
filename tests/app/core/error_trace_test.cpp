// The error trace: kinds by name, and traces that grow by one line per catching layer.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "app/core/RuntimeExceptionPlus.h"
#include "platform/runtime/RuntimeException.h"

namespace REP = RuntimeExceptionPlus;

namespace {
// A type the trace knows nothing about, derived from std::exception, so that it reaches the
// fallback name.
struct PluginError : std::exception {};

// Runs fn and hands back what it threw, or a null pointer when it returned normally, so a test can
// inspect an error after every layer has let it go.
std::exception_ptr capture(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// One layer that takes part in the trace: it only cascades with its label.
void layer(const std::string& label, const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        // Called from inside the catch, as the expected traces require: it adds a line break and
        // the label to the error's trace and raises the same object on, so the enclosing layer
        // catches it next.
        REP::Cascade(label);
    }
}
}  // namespace

TEST(ErrorTrace, KindNames) {
    struct {
        std::exception_ptr error;
        const char* name;
    } cases[] = {
        {std::make_exception_ptr(rt::IllegalCastException()), "BadCastException"},
        {std::make_exception_ptr(std::bad_cast()), "BadCastException"},
        {std::make_exception_ptr(rt::KeyNotFoundException()), "MissingKeyException"},
        {std::make_exception_ptr(rt::OutOfBoundsException()), "IndexRangeException"},
        {std::make_exception_ptr(std::out_of_range("x")), "IndexRangeException"},
        {std::make_exception_ptr(std::bad_alloc()), "MemoryExhaustedException"},
        {std::make_exception_ptr(rt::ScriptBusyException()), "ScriptBusyException"},
        {std::make_exception_ptr(rt::ScriptException()), "ScriptFailureException"},
        {std::make_exception_ptr(rt::RegExSearchPatternException()), "PatternSyntaxException"},
        {std::make_exception_ptr(rt::RegExException()), "PatternFailureException"},
        {std::make_exception_ptr(rt::StackOverflowException()), "StackExhaustedException"},
        {std::make_exception_ptr(rt::TypeMismatchException()), "ValueTypeException"},
        {std::make_exception_ptr(rt::EndException()), "QuitRequestException"},
        {std::make_exception_ptr(rt::NilObjectException()), "NullObjectException"},
        {std::make_exception_ptr(rt::XmlDOMException()), "XmlTreeException"},
        {std::make_exception_ptr(rt::XmlReaderException()), "XmlParseException"},
        {std::make_exception_ptr(rt::XmlException()), "XmlFailureException"},
        {std::make_exception_ptr(rt::RuntimeException()), "Unknown exception type (possibly from a plugin)"},
        {std::make_exception_ptr(PluginError()), "Unknown exception type (possibly from a plugin)"},
        {std::make_exception_ptr(42), "Unknown exception type (possibly from a plugin)"},
    };
    // The runtime kind and the standard kind of one failure, such as IllegalCastException and
    // std::bad_cast, share a name. Anything unmatched, even an int or the runtime's base
    // exception, gets the fallback.
    for (const auto& c : cases) EXPECT_EQ(REP::type(c.error), c.name);
}

TEST(ErrorTrace, CascadeAppendsOneLinePerLayerAndRaisesTheSameError) {
    struct Case {
        std::function<void()> thrower;
    } cases[] = {
        {[] { throw rt::NilObjectException("nil"); }},   // the runtime's own kind
        {[] { throw std::out_of_range("index"); }},       // a standard error, traced by identity
    };
    for (const auto& c : cases) {
        // Holds the address of the object as first caught, to compare with it after two layers
        // have rethrown it.
        const void* innerAddress = nullptr;
        auto e = capture([&] {
            layer("WNDMain.ReceiveMessage", [&] {
                layer("SiteURLS.AddURLToCheck", [&] {
                    try {
                        c.thrower();
                    } catch (const std::exception& ex) {
                        innerAddress = &ex;
                        // A bare throw raises the caught object again rather than a copy.
                        throw;
                    }
                });
            });
        });
        ASSERT_TRUE(e);
        // Lines run from the innermost layer outwards, each starting with a line break.
        EXPECT_EQ(REP::stackTrace(e), "\nSiteURLS.AddURLToCheck\nWNDMain.ReceiveMessage");
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            EXPECT_EQ(&ex, innerAddress);   // the same object, not a copy
        }
    }
}

TEST(ErrorTrace, UntracedErrorsAndSeparateObjects) {
    auto a = std::make_exception_ptr(rt::OutOfBoundsException());
    // Two objects of one kind: the trace belongs to the object, not to its type.
    auto b = std::make_exception_ptr(rt::OutOfBoundsException());
    EXPECT_EQ(REP::stackTrace(a), "");
    auto traced = capture([&] { layer("A", [&] { std::rethrow_exception(a); }); });
    EXPECT_EQ(REP::stackTrace(traced), "\nA");
    EXPECT_EQ(REP::stackTrace(b), "");   // the same kind, another object: its own trace
    // setStackTrace replaces the whole text rather than adding a line, and touches only b.
    REP::setStackTrace(b, "replaced");
    EXPECT_EQ(REP::stackTrace(b), "replaced");
    EXPECT_EQ(REP::stackTrace(a), "\nA");
}
