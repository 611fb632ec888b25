/*
 * Tests the message-sending runtime: inherited instance and class methods, nil receivers, errors
 * for unknown selectors and wrong types, super calls, exchanged implementations, added methods,
 * posing and categories with load hooks. The fixture builds its own Runtime with Base (making
 * Counter objects) > Middle > Leaf and Base > Sibling. Base gets an instance method name, a typed
 * add: that adds into Counter::value and a class method kind, and each test builds on that
 * hierarchy.
 */
#include "platform/chathost/Runtime.h"

#include <gtest/gtest.h>

namespace {
using namespace ch;

// Object type of every instance of Base and its subclasses; value is what add: adds into.
class Counter : public Object {
public:
    std::int64_t value = 0;
    std::vector<std::string> calls;
};

// A small hierarchy: Base > Middle > Leaf, and Base > Sibling.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // DefineClassOf<Counter> gives Base a factory for Counter objects, and classes made with
        // plain DefineClass below it inherit that factory.
        base = rt.DefineClassOf<Counter>("Base", rt.Root());
        middle = rt.DefineClass("Middle", base);
        leaf = rt.DefineClass("Leaf", middle);
        sibling = rt.DefineClass("Sibling", base);
        base->Define("name", [](const Id&) { return std::string("base"); });
        // The lambda's parameter and result types become the method's encoding, one int64 in and
        // int64 out, which Send checks at call time.
        base->Define("add:", [](const Id& self, std::int64_t n) {
            As<Counter>(self).value += n;
            return As<Counter>(self).value;
        });
        // Class methods live on the metaclass, so classes respond to kind and instances do not.
        base->DefineClassMethod("kind", [](const Id&) { return std::string("base kind"); });
    }
    Runtime rt;
    Class* base = nullptr;
    Class* middle = nullptr;
    Class* leaf = nullptr;
    Class* sibling = nullptr;
};

TEST_F(RuntimeTest, InstancesAnswerInheritedMethodsAndClassMethods) {
    Id obj = leaf->CreateInstance();
    ASSERT_NE(dynamic_cast<Counter*>(obj.get()), nullptr);  // factory of Base applies
    EXPECT_EQ(obj->isa(), leaf);
    EXPECT_EQ(Send<std::int64_t>(obj, "add:", 3), 3);
    EXPECT_EQ(Send<std::int64_t>(obj, "add:", 4), 7);
    EXPECT_EQ(Send<std::string>(obj, "name"), "base");
    // Sent to the class Leaf, kind is found on Base's metaclass through the metaclass chain.
    EXPECT_EQ(Send<std::string>(GetClass("Leaf"), "kind"), "base kind");
    // The root's instance methods work on classes too.
    EXPECT_TRUE(Send<bool>(GetClass("Leaf"), "respondsToSelector:", "kind"));
    EXPECT_TRUE(Send<bool>(obj, "respondsToSelector:", "add:"));
    // An instance looks only among instance methods, so the class method kind is not found.
    EXPECT_FALSE(Send<bool>(obj, "respondsToSelector:", "kind"));
    EXPECT_TRUE(IsKindOfClass(obj, base));
    EXPECT_FALSE(IsKindOfClass(obj, sibling));
    EXPECT_TRUE(IsMemberOfClass(obj, "Leaf"));
    // IsMemberOfClass wants the exact class, while IsKindOfClass also accepts superclasses.
    EXPECT_FALSE(IsMemberOfClass(obj, "Middle"));
    EXPECT_EQ(rt.DefineClass("Leaf", base), nullptr);  // names are unique
}

TEST_F(RuntimeTest, NilReceiverAnswersZeroAndUnknownSelectorsAndWrongTypesRaise) {
    // A nil receiver runs nothing and answers the zero value of the requested type: 0 for int64,
    // an empty string for std::string.
    EXPECT_EQ(Send<std::int64_t>(Id{}, "add:", 1), 0);
    EXPECT_EQ(Send<std::string>(Id{}, "name"), "");
    Id obj = leaf->CreateInstance();
    try {
        Send(obj, "fly");
        FAIL() << "no error";
    } catch (const UnrecognizedSelector& e) {
        // The text names the receiver's class, with a leading minus for an instance.
        EXPECT_STREQ(e.what(), "-[Leaf fly]: unrecognized selector sent to instance");
    }
    EXPECT_THROW(Send<std::string>(obj, "add:", 1), TypeMismatch);   // wrong result type
    EXPECT_THROW(Send<std::int64_t>(obj, "add:", "1"), TypeMismatch);  // wrong argument type
    EXPECT_THROW(Send<std::int64_t>(obj, "add:"), TypeMismatch);       // missing argument
    // None of the refused calls ran the method, so value is still 0.
    EXPECT_EQ(As<Counter>(obj).value, 0);
}

TEST_F(RuntimeTest, SuperReachesTheSuperclassImplementation) {
    // SendSuper starts lookup above the class passed in, so each method passes its own class and
    // the chain walks Leaf, Middle and Base once each.
    middle->Define("name", [this](const Id& self) { return "middle>" + SendSuper<std::string>(self, middle, "name"); });
    leaf->Define("name", [this](const Id& self) { return "leaf>" + SendSuper<std::string>(self, leaf, "name"); });
    leaf->DefineClassMethod("kind", [this](const Id& self) { return "leaf>" + SendSuper<std::string>(self, leaf, "kind"); });
    EXPECT_EQ(Send<std::string>(leaf->CreateInstance(), "name"), "leaf>middle>base");
    // Middle defines no kind, so Leaf's super call on the metaclass side reaches Base's kind.
    EXPECT_EQ(Send<std::string>(GetClass("Leaf"), "kind"), "leaf>base kind");
}

TEST_F(RuntimeTest, ExchangeSwapsImplementationsAndEncodings) {
    base->Define("greet", [](const Id&) { return std::string("hello"); });
    // new_greet sends itself by name; after the exchange that name runs greet's old body, so the
    // call returns "hello" instead of recursing.
    base->Define("new_greet", [](const Id& self) { return "[" + Send<std::string>(self, "new_greet") + "]"; });
    ExchangeImplementations(base->OwnMethod("greet"), base->OwnMethod("new_greet"));
    Id obj = leaf->CreateInstance();
    EXPECT_EQ(Send<std::string>(obj, "greet"), "[hello]");
    EXPECT_EQ(Send<std::string>(obj, "new_greet"), "hello");

    // Methods of different types exchange their encodings too: each name then demands the
    // other's types.
    ExchangeImplementations(base->OwnMethod("name"), base->OwnMethod("add:"));
    // After swapping name and add:, add: takes no argument and returns a string, and the old int64
    // form is refused.
    EXPECT_EQ(Send<std::string>(obj, "add:"), "base");
    EXPECT_THROW(Send<std::int64_t>(obj, "add:", 1), TypeMismatch);
}

TEST_F(RuntimeTest, AddMethodKeepsAnOwnMethodAndShadowsAnInheritedOne) {
    // AddMethod returns false and changes nothing when the class already has its own method of
    // that name.
    EXPECT_FALSE(base->AddMethod("name", MakeImp([](const Id&) { return std::string("other"); })));
    EXPECT_EQ(Send<std::string>(base->CreateInstance(), "name"), "base");
    // Leaf only inherits name, so AddMethod adds an own method that shadows Base's for Leaf alone,
    // and Middle still answers Base's.
    EXPECT_TRUE(leaf->AddMethod("name", MakeImp([](const Id&) { return std::string("leaf"); })));
    EXPECT_EQ(Send<std::string>(leaf->CreateInstance(), "name"), "leaf");
    EXPECT_EQ(Send<std::string>(middle->CreateInstance(), "name"), "base");
    // Lookups through a subclass return the very Method owned by the defining class, here Base or
    // Base's metaclass.
    EXPECT_EQ(GetInstanceMethod(sibling, "name"), base->OwnMethod("name"));
    EXPECT_EQ(GetClassMethod(leaf, "kind"), base->Meta()->OwnMethod("kind"));
}

TEST_F(RuntimeTest, PosingRedirectsTheNameAndEverySubclass) {
    Class* imposter = rt.DefineClass("NewMiddle", middle);
    // Capturing imposter makes SendSuper continue at Middle, which has no name of its own, so it
    // reaches Base.
    imposter->Define("name", [imposter](const Id& self) {
        return "new>" + SendSuper<std::string>(self, imposter, "name");
    });
    imposter->DefineClassMethod("kind", [imposter](const Id& self) {
        return "new>" + SendSuper<std::string>(self, imposter, "kind");
    });
    // PoseAs binds the name Middle to the imposter and puts Middle's existing subclasses and their
    // metaclasses under it, while the imposter keeps Middle as its superclass.
    ASSERT_TRUE(rt.PoseAs(imposter, middle));

    EXPECT_EQ(GetClass("Middle").get(), imposter);
    EXPECT_EQ(leaf->Superclass(), imposter);          // the host's subclass now derives from the imposter
    EXPECT_EQ(leaf->Meta()->Superclass(), imposter->Meta());
    EXPECT_EQ(imposter->Superclass(), middle);
    EXPECT_EQ(sibling->Superclass(), base);            // other branches untouched

    Id made = GetClass("Middle")->CreateInstance();   // the host makes "Middle" by name
    EXPECT_EQ(made->isa(), imposter);
    // Trace: "new>" from the imposter, then Middle inherits name from Base, giving "new>base".
    EXPECT_EQ(Send<std::string>(made, "name"), "new>base");
    EXPECT_EQ(Send<std::string>(leaf->CreateInstance(), "name"), "new>base");
    EXPECT_EQ(Send<std::string>(GetClass("Leaf"), "kind"), "new>base kind");
    // Holds whichever class the name now resolves to, since both the imposter and the original
    // Middle are in Leaf's chain.
    EXPECT_TRUE(IsKindOfClass(leaf->CreateInstance(), "Middle"));

    // Only a direct subclass can pose.
    Class* far = rt.DefineClass("Far", leaf);
    // Far's superclass is Leaf, not Base, so it is refused and Base keeps its name.
    EXPECT_FALSE(rt.PoseAs(far, base));
    EXPECT_EQ(GetClass("Base").get(), base);
}

TEST_F(RuntimeTest, CategoriesAttachToExistingClassesAndRunTheirLoadAfterClassLoads) {
    std::vector<std::string> order;
    Class* plugin = rt.DefineClass("Plugin", rt.Root());
    // Plugin has its own class method load, so queuing it schedules that load.
    plugin->DefineClassMethod("load", [&order](const Id&) { order.push_back("Plugin load"); });
    // A Category gives its target class name and its own name, then a function that adds methods
    // to the target and a load hook that receives it.
    Category cat{"Leaf", "Extra",
                 [](Class* c) { c->Define("extra", [](const Id&) { return std::int64_t(42); }); },
                 [&order](Class* c) { order.push_back("category load on " + c->Name()); }};
    // The target class does not exist, so attaching fails and this load hook must never run.
    Category missing{"Nowhere", "Extra", [](Class*) {}, [&order](Class*) { order.push_back("never"); }};
    rt.QueueClassLoad(plugin);
    rt.QueueClassLoad(leaf);  // no own load: nothing queued
    // Attaching adds the methods at once; its load hook runs after the queued class loads, so
    // Plugin's load comes first in order.
    EXPECT_TRUE(rt.AttachCategory(cat));
    EXPECT_FALSE(rt.AttachCategory(missing));
    rt.RunLoadHooks();
    EXPECT_EQ(order, (std::vector<std::string>{"Plugin load", "category load on Leaf"}));
    EXPECT_EQ(Send<std::int64_t>(leaf->CreateInstance(), "extra"), 42);
    rt.RunLoadHooks();  // hooks run once
    EXPECT_EQ(order.size(), 2u);
}

}  // namespace
