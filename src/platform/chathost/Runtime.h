#pragma once
// The chat host's object runtime: classes looked up by name, each with a superclass and a
// metaclass; methods stored per class as exchangeable implementations with a type encoding;
// typed message sends; posing; and categories that a loaded bundle attaches to host classes.
//
// Objects are reference counted (std::shared_ptr); a message to a null object does nothing
// and answers a zero value. A message nobody implements raises UnrecognizedSelector; a send
// whose argument or result types differ from the implementation's raises TypeMismatch.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <map>
#include <optional>
#include <vector>

#include "platform/chathost/Value.h"

namespace ch {

class Class;
class Object;
using Id = std::shared_ptr<Object>;
using WeakId = std::weak_ptr<Object>;
using IdList = std::vector<Id>;
using SEL = std::string;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // The object's class (for a class object: its metaclass).
    Class* isa() const { return mIsa; }

private:
    friend class Class;
    friend class Runtime;
    Class* mIsa = nullptr;
};

class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class UnrecognizedSelector : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};
class TypeMismatch : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

namespace detail {

template <class T>
constexpr bool kIsObjectPtr = false;
template <class T>
constexpr bool kIsObjectPtr<std::shared_ptr<T>> = std::is_base_of_v<Object, T>;

template <class T>
auto NormTag() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return std::type_identity<bool>{};
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return std::type_identity<std::int64_t>{};
    else if constexpr (std::is_floating_point_v<U>)
        return std::type_identity<double>{};
    else if constexpr (std::is_same_v<U, std::nullptr_t> || kIsObjectPtr<U>)
        return std::type_identity<Id>{};
    else if constexpr (std::is_convertible_v<U, std::string_view>)
        return std::type_identity<std::string>{};
    else
        return std::type_identity<U>{};
}

}  // namespace detail

// The type a message argument or result travels as: integers widen to int64_t, reals to
// double, texts become std::string, pointers to any object become Id.
template <class T>
using Norm = typename decltype(detail::NormTag<T>())::type;

template <class T>
constexpr char TypeCode() {
    if constexpr (std::is_void_v<T>) return 'v';
    else if constexpr (std::is_same_v<T, bool>) return 'B';
    else if constexpr (std::is_same_v<T, std::int64_t>) return 'q';
    else if constexpr (std::is_same_v<T, double>) return 'd';
    else if constexpr (std::is_same_v<T, std::string>) return '*';
    else if constexpr (std::is_same_v<T, Id>) return '@';
    else if constexpr (std::is_same_v<T, Rect>) return 'R';
    else if constexpr (std::is_same_v<T, PropertyValue>) return '%';
    else if constexpr (std::is_same_v<T, IdList>) return 'A';
    else if constexpr (std::is_same_v<T, std::optional<PropertyValue>>) return 'O';  // a value or nothing
    else static_assert(sizeof(T) == 0, "type cannot travel in a message");
}

// "v@:@" style: result, receiver, selector, then one code per argument.
template <class R, class... A>
std::string TypeEncoding() {
    std::string s;
    s += TypeCode<R>();
    s += "@:";
    ((s += TypeCode<A>()), ...);
    return s;
}

struct Imp {
    std::shared_ptr<void> fn;  // std::function<R(const Id&, const A&...)>
    std::string types;
};

struct Method {
    SEL name;
    Imp imp;
};

namespace detail {
template <class F>
struct FnTraits : FnTraits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...)> : FnTraits<R (C::*)(A...) const> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
};

template <class R, class Self, class... A, class F>
Imp MakeImpImpl(F f, std::tuple<Self, A...>*) {
    static_assert(std::is_same_v<std::remove_cvref_t<Self>, Id>,
                  "a method's first parameter is its receiver (const Id&)");
    static_assert((std::is_same_v<std::remove_cvref_t<A>, Norm<A>> && ...),
                  "method parameters use the message types (bool, int64_t, double, std::string, Id, ...)");
    static_assert(std::is_void_v<R> || std::is_same_v<R, Norm<R>>, "result uses a message type");
    using Fn = std::function<R(const Id&, const std::remove_cvref_t<A>&...)>;
    return Imp{std::make_shared<Fn>(std::move(f)), TypeEncoding<R, std::remove_cvref_t<A>...>()};
}
}  // namespace detail

// Wraps a callable (const Id& self, args...) -> R as an implementation.
template <class F>
Imp MakeImp(F f) {
    using T = detail::FnTraits<std::decay_t<F>>;
    return detail::MakeImpImpl<typename T::Ret>(std::move(f), static_cast<typename T::Args*>(nullptr));
}

using Factory = std::function<std::shared_ptr<Object>()>;

class Class : public Object {
public:
    const std::string& Name() const { return mName; }
    Class* Superclass() const { return mSuper; }
    Class* Meta() const { return mMeta; }
    bool IsMeta() const { return mIsMetaClass; }
    // The class as a message receiver (for class methods).
    Id AsId() { return shared_from_this(); }

    // This class's own method, not an inherited one.
    Method* OwnMethod(const SEL& sel);
    // Adds a method unless this class already has its own of that name (inherited ones do
    // not count); answers whether it was added.
    bool AddMethod(const SEL& sel, Imp imp);
    // Adds or overwrites this class's own method.
    void ReplaceMethod(const SEL& sel, Imp imp);

    template <class F>
    void Define(const SEL& sel, F f) { ReplaceMethod(sel, MakeImp(std::move(f))); }
    template <class F>
    void DefineClassMethod(const SEL& sel, F f) { mMeta->ReplaceMethod(sel, MakeImp(std::move(f))); }

    bool IsSubclassOf(const Class* other) const;

    // A new instance of the C++ type of the nearest class that has a factory.
    Id CreateInstance();

private:
    friend class Runtime;
    std::string mName;
    Class* mSuper = nullptr;
    Class* mMeta = nullptr;
    bool mIsMetaClass = false;
    Factory mFactory;
    std::map<SEL, std::unique_ptr<Method>> mMethods;
};
using ClassPtr = std::shared_ptr<Class>;

// Receives the plug-in's categories and classes while its entry point runs.
struct Category {
    std::string className;
    std::string name;
    std::function<void(Class*)> addMethods;
    std::function<void(Class*)> load;  // may be empty
};

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime of the running host; one at a time.
    static Runtime& Current();
    static bool HasCurrent();

    // Defines a class with a superclass (none only for the root). A class without a factory
    // makes instances of its superclass's C++ type. Answers nullptr when the name is taken.
    Class* DefineClass(const std::string& name, Class* super, Factory factory = {});
    template <class T>
    Class* DefineClassOf(const std::string& name, Class* super) {
        return DefineClass(name, super, [] { return std::make_shared<T>(); });
    }

    // The class a name stands for now: after posing, the class that posed.
    ClassPtr GetClass(const std::string& name) const;
    Class* Root() const { return mRoot; }

    // From now on `name` of `original` resolves to `imposter`, and every class that derived
    // from `original` derives from `imposter`, so the imposter's methods run for them and a
    // send to super inside the imposter reaches `original`. The imposter must derive
    // directly from the original.
    bool PoseAs(Class* imposter, Class* original);

    // Attaches a category to its class when the class exists: its methods are added and its
    // load hook is queued. Answers whether the class existed.
    bool AttachCategory(const Category& category);
    // Runs the queued load hooks of classes and categories in order.
    void RunLoadHooks();
    // Queues the class method "load" of a class a bundle defined, if it has its own.
    void QueueClassLoad(Class* cls);

private:
    struct PendingLoad {
        Class* cls;
        std::function<void(Class*)> hook;
    };
    std::vector<ClassPtr> mAll;
    std::map<std::string, ClassPtr> mByName;
    std::vector<PendingLoad> mPendingLoads;
    Class* mRoot = nullptr;
    Runtime* mPrevious = nullptr;
};

inline ClassPtr GetClass(const std::string& name) { return Runtime::Current().GetClass(name); }
inline Id ClassId(const std::string& name) { return GetClass(name); }

// The method that answers `sel` for instances of `cls`, walking up the superclasses.
Method* GetInstanceMethod(Class* cls, const SEL& sel);
// The class method for `sel` of `cls`.
Method* GetClassMethod(Class* cls, const SEL& sel);
// Swaps the implementations (and type encodings) of two methods.
void ExchangeImplementations(Method* a, Method* b);

bool RespondsToSelector(const Id& obj, const SEL& sel);
bool IsKindOfClass(const Id& obj, const Class* cls);
bool IsKindOfClass(const Id& obj, const std::string& className);
bool IsMemberOfClass(const Id& obj, const std::string& className);
// The class of an instance, or the class itself when `obj` is a class.
Class* ClassOf(const Id& obj);
std::string DescribeReceiver(const Id& obj);

namespace detail {
[[noreturn]] void ThrowUnrecognized(const Id& target, const SEL& sel);
[[noreturn]] void ThrowMismatch(const Id& target, const SEL& sel, const std::string& have,
                                const std::string& want);

template <class R, class... A>
R Invoke(const Method& m, const Id& target, const SEL& sel, A&&... args) {
    std::string want = TypeEncoding<R, Norm<A>...>();
    if (m.imp.types != want) ThrowMismatch(target, sel, m.imp.types, want);
    using Fn = std::function<R(const Id&, const Norm<A>&...)>;
    auto* fn = static_cast<Fn*>(m.imp.fn.get());
    return (*fn)(target, Norm<A>(std::forward<A>(args))...);
}
}  // namespace detail

// Sends a message. R is the result's message type (void, bool, int64_t, double, std::string,
// Id, Rect, PropertyValue, std::optional<PropertyValue>, IdList).
template <class R = void, class... A>
R Send(const Id& target, const SEL& sel, A&&... args) {
    if (!target) {
        if constexpr (std::is_void_v<R>) return;
        else return R{};
    }
    Method* m = GetInstanceMethod(target->isa(), sel);
    if (!m) detail::ThrowUnrecognized(target, sel);
    return detail::Invoke<R>(*m, target, sel, std::forward<A>(args)...);
}

// Sends a message to the superclass's implementation: `definedIn` is the class whose method
// makes the call (for class methods too; the metaclass is found from it).
template <class R = void, class... A>
R SendSuper(const Id& self, Class* definedIn, const SEL& sel, A&&... args) {
    if (!self) {
        if constexpr (std::is_void_v<R>) return;
        else return R{};
    }
    bool classSide = self->isa() && self->isa()->IsMeta();
    Class* start = classSide ? definedIn->Meta()->Superclass() : definedIn->Superclass();
    Method* m = start ? GetInstanceMethod(start, sel) : nullptr;
    if (!m) detail::ThrowUnrecognized(self, sel);
    return detail::Invoke<R>(*m, self, sel, std::forward<A>(args)...);
}

// The C++ object behind a receiver, checked.
template <class T>
T& As(const Id& obj) {
    auto* p = dynamic_cast<T*>(obj.get());
    if (!p) throw RuntimeError("object of class " + DescribeReceiver(obj) + " has the wrong kind");
    return *p;
}

}  // namespace ch
