/*
 * mAll owns every class and metaclass, and mByName maps each name to the class it resolves to now.
 * gCurrent points at the running runtime; each new runtime stacks over the previous one. Lookup
 * walks superclass pointers, and every metaclass chain ends at the root metaclass, whose
 * superclass is the root class. Posing rewires these pointers and the name map.
 */
#include "platform/chathost/Runtime.h"

#include "platform/chathost/Log.h"

namespace ch {
namespace {
Runtime* gCurrent = nullptr;
}

Method* Class::OwnMethod(const SEL& sel) {
    auto it = mMethods.find(sel);
    return it == mMethods.end() ? nullptr : it->second.get();
}

bool Class::AddMethod(const SEL& sel, Imp imp) {
    if (OwnMethod(sel)) return false;
    mMethods[sel] = std::make_unique<Method>(Method{sel, std::move(imp)});
    return true;
}

void Class::ReplaceMethod(const SEL& sel, Imp imp) {
    // Changing the existing Method in place keeps pointers already handed out by GetInstanceMethod
    // valid. The unique_ptr holders also keep methods from moving when the map grows.
    if (Method* m = OwnMethod(sel)) {
        m->imp = std::move(imp);
        return;
    }
    mMethods[sel] = std::make_unique<Method>(Method{sel, std::move(imp)});
}

bool Class::IsSubclassOf(const Class* other) const {
    // Starts at this class, so a class counts as a subclass of itself.
    for (const Class* c = this; c; c = c->mSuper)
        if (c == other) return true;
    return false;
}

Id Class::CreateInstance() {
    if (mIsMetaClass) throw RuntimeError("cannot make an instance of a metaclass");
    // The nearest factory up the chain makes the C++ object, but isa is set to this class. A
    // subclass without a factory therefore gets its superclass's C++ type with its own methods.
    for (Class* c = this; c; c = c->mSuper) {
        if (c->mFactory) {
            auto obj = c->mFactory();
            obj->mIsa = this;
            return obj;
        }
    }
    auto obj = std::make_shared<Object>();
    obj->mIsa = this;
    return obj;
}

Runtime::Runtime() {
    // The root is defined below while mRoot is still null, so it gets no superclass and its
    // metaclass is its own isa.
    mPrevious = gCurrent;
    gCurrent = this;
    mRoot = DefineClass("NSObject", nullptr);
    mRoot->Define("respondsToSelector:", [](const Id& self, const std::string& sel) {
        return RespondsToSelector(self, sel);
    });
    mRoot->Define("isKindOfClass:", [](const Id& self, const Id& cls) {
        auto* c = dynamic_cast<Class*>(cls.get());
        return c != nullptr && IsKindOfClass(self, c);
    });
    mRoot->Define("init", [](const Id& self) -> Id { return self; });
    mRoot->Define("class", [](const Id& self) -> Id {
        Class* c = ClassOf(self);
        return c ? c->AsId() : Id{};
    });
}

Runtime::~Runtime() {
    // Class objects point at each other with plain pointers; break the metaclass loops so
    // every class is freed with the runtime.
    for (auto& c : mAll) c->mIsa = nullptr;
    // Restores the previous runtime only when this one is still current.
    if (gCurrent == this) gCurrent = mPrevious;
}

Runtime& Runtime::Current() {
    if (!gCurrent) throw RuntimeError("no chat host runtime is running");
    return *gCurrent;
}

bool Runtime::HasCurrent() { return gCurrent != nullptr; }

Class* Runtime::DefineClass(const std::string& name, Class* super, Factory factory) {
    // An empty or taken name is logged and refused, and the existing class stays.
    if (name.empty() || mByName.count(name)) {
        Log("class " + name + " is already defined");
        return nullptr;
    }
    // After the root exists, a class given no superclass derives from the root.
    if (!super && mRoot) super = mRoot;
    auto cls = std::make_shared<Class>();
    auto meta = std::make_shared<Class>();
    cls->mName = name;
    cls->mSuper = super;
    cls->mMeta = meta.get();
    cls->mFactory = std::move(factory);
    cls->mIsa = meta.get();
    meta->mName = name;
    meta->mIsMetaClass = true;
    meta->mMeta = meta.get();
    // The root's metaclass derives from the root, so every class answers the root's
    // instance methods (respondsToSelector: and the like) as class methods.
    meta->mSuper = super ? super->mMeta : cls.get();
    meta->mIsa = mRoot ? mRoot->mMeta : meta.get();
    mAll.push_back(cls);
    mAll.push_back(meta);
    mByName[name] = cls;
    return cls.get();
}

ClassPtr Runtime::GetClass(const std::string& name) const {
    auto it = mByName.find(name);
    return it == mByName.end() ? nullptr : it->second;
}

bool Runtime::PoseAs(Class* imposter, Class* original) {
    // The imposter must derive directly from original; its own superclass pointer is left
    // untouched below, so sends to super still reach original.
    if (!imposter || !original || imposter == original || imposter->mSuper != original) {
        Log("cannot pose " + (imposter ? imposter->Name() : std::string("(none)")) + " as " +
            (original ? original->Name() : std::string("(none)")));
        return false;
    }
    for (auto& c : mAll) {
        // Skips the imposter and its metaclass. For example, with B deriving from A and P posing
        // as A, B now derives from P and B's metaclass from P's metaclass.
        if (c.get() == imposter || c.get() == imposter->mMeta) continue;
        if (c->mSuper == original) c->mSuper = imposter;
        if (c->mSuper == original->mMeta) c->mSuper = imposter->mMeta;
    }
    // Existing instances keep their isa; only later lookups by name reach the imposter.
    mByName[original->Name()] = std::static_pointer_cast<Class>(imposter->shared_from_this());
    return true;
}

bool Runtime::AttachCategory(const Category& category) {
    ClassPtr cls = GetClass(category.className);
    if (!cls) return false;
    if (category.addMethods) category.addMethods(cls.get());
    // Methods are added at once, while the load hook waits for RunLoadHooks.
    if (category.load) mPendingLoads.push_back({cls.get(), category.load});
    return true;
}

void Runtime::QueueClassLoad(Class* cls) {
    // Only a load on the class's own metaclass counts; an inherited one does not queue this class.
    if (!cls || !cls->mMeta->OwnMethod("load")) return;
    mPendingLoads.push_back({cls, [](Class* c) { Send(c->AsId(), "load"); }});
}

void Runtime::RunLoadHooks() {
    // The queue is moved out first, so loads queued by a running hook wait for the next call.
    // clear makes the moved-from vector empty.
    auto pending = std::move(mPendingLoads);
    mPendingLoads.clear();
    for (auto& p : pending) {
        // A failing hook is logged and the remaining hooks still run.
        try {
            p.hook(p.cls);
        } catch (const std::exception& e) {
            Log("load of " + p.cls->Name() + " failed: " + e.what());
        }
    }
}

Method* GetInstanceMethod(Class* cls, const SEL& sel) {
    for (Class* c = cls; c; c = c->Superclass())
        if (Method* m = c->OwnMethod(sel)) return m;
    return nullptr;
}

Method* GetClassMethod(Class* cls, const SEL& sel) {
    // Class methods are the metaclass's instance methods. The lookup ends in the root class's
    // instance methods.
    return cls ? GetInstanceMethod(cls->Meta(), sel) : nullptr;
}

void ExchangeImplementations(Method* a, Method* b) {
    if (!a || !b || a == b) return;
    // Whole Imp values are swapped, so each method also takes the other's type encoding for later
    // checked sends.
    std::swap(a->imp, b->imp);
}

bool RespondsToSelector(const Id& obj, const SEL& sel) {
    return obj && GetInstanceMethod(obj->isa(), sel) != nullptr;
}

Class* ClassOf(const Id& obj) {
    if (!obj) return nullptr;
    // A metaclass given as obj yields nullptr, and a class yields itself.
    if (auto* c = dynamic_cast<Class*>(obj.get())) return c->IsMeta() ? nullptr : c;
    return obj->isa();
}

bool IsKindOfClass(const Id& obj, const Class* cls) {
    if (!obj || !cls) return false;
    // A class object's isa is its metaclass, so the class is a kind of the root class through the
    // root metaclass, but not a kind of itself.
    return obj->isa() && obj->isa()->IsSubclassOf(cls);
}

bool IsKindOfClass(const Id& obj, const std::string& className) {
    ClassPtr cls = Runtime::Current().GetClass(className);
    return cls && IsKindOfClass(obj, cls.get());
}

bool IsMemberOfClass(const Id& obj, const std::string& className) {
    ClassPtr cls = Runtime::Current().GetClass(className);
    // Exact class only, so instances of subclasses answer false.
    return obj && cls && obj->isa() == cls.get();
}

std::string DescribeReceiver(const Id& obj) {
    if (!obj) return "(nil)";
    if (auto* c = dynamic_cast<Class*>(obj.get())) return "class " + c->Name();
    return obj->isa() ? obj->isa()->Name() : "(unknown)";
}

namespace detail {
void ThrowUnrecognized(const Id& target, const SEL& sel) {
    bool classSide = dynamic_cast<Class*>(target.get()) != nullptr;
    // For example, "-[NSObject foo]: unrecognized selector sent to instance" for an instance, and
    // "+[NSObject foo]" with "sent to class" for the class object.
    std::string msg = std::string(classSide ? "+[" : "-[") +
                      (classSide ? static_cast<Class*>(target.get())->Name() : DescribeReceiver(target)) +
                      " " + sel + "]: unrecognized selector sent to " + (classSide ? "class" : "instance");
    throw UnrecognizedSelector(msg);
}

void ThrowMismatch(const Id& target, const SEL& sel, const std::string& have, const std::string& want) {
    throw TypeMismatch("message " + sel + " to " + DescribeReceiver(target) + " sent as " + want +
                       " but implemented as " + have);
}
}  // namespace detail

}  // namespace ch
