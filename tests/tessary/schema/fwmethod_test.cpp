/*
 * Checks methods and the declarations that serve as their parameters. A parameter list is parsed
 * from a tokenizer into declarations which the method then owns, and parameters read before an
 * error stay in place. Constructing a method with an owner enters it in the owner's list and in
 * the lists of sub classes, and destroying it takes it out again. checkSignature() relies on those
 * lists to find a clash with the methods already there. The protected parse and check calls are
 * reached through TestMethod, and most tests use classes built without a context.
 */
#include "tessary/schema/fwmethod.h"

#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwdecl.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/core/fwtokenizer.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// Opens the protected parsing and checking operations to the tests.
class TestMethod : public FwMethod {
public:
    using FwMethod::FwMethod;
    using FwMethod::checkSignature;
    using FwMethod::parseParameters;
};

/// "kind[] name" per parameter, joined with ",": the value kind code, "[]"
/// for an array, the declaration kind when it is not basic.
std::string describeParameters(const FwMethod &method)
{
    // For "(String[] names, IDate d)" the result is "9[] names,10 d". A method without parameters
    // gives an empty string.
    std::string out;
    for (int i = 0; i < method.parameterCount(); ++i) {
        const FwDecl *decl = method.parameter(i);
        if (!out.empty())
            out += ",";
        out += std::to_string(decl->type());
        if (decl->isArray())
            out += "[]";
        // Added for entity and template declarations, so that a wrong declaration kind shows up in
        // the comparison.
        if (decl->fwType() != T_BTYPE_DECL)
            out += "/decl" + std::to_string(decl->fwType());
        out += " " + decl->name();
    }
    return out;
}

/// A basic declaration that reports its destruction.
class TrackedDecl : public FwBTypeDecl {
public:
    TrackedDecl(const std::string &name, bool *deleted)
        : FwBTypeDecl(name, IV_INT, false), m_deleted(deleted)
    {
    }
    ~TrackedDecl() override { *m_deleted = true; }

private:
    // Not owned; it must stay valid until the declaration is destroyed.
    bool *m_deleted;
};

TEST(FwMethodTest, ParseParametersTable)
{
    struct Case {
        const char *name;
        const char *text;
        const char *error; // null: success
        const char *parameters;
        const char *rest; // the text from the tokenizer's position on
    };
    // On success the tokenizer is left on the closing parenthesis, so the caller still has to
    // consume it. On failure it has already passed the word that was refused: for "(unsigned int
    // u)" the rest is "int u)". The expected parameters also cover failures, as "(int a, long a)"
    // keeps the first a.
    const Case cases[] = {
        {"empty list", "()", nullptr, "", ")"},
        {"empty list with white space", " ( \t ) tail", nullptr, "", ") tail"},
        {"one parameter", "(int a)", nullptr, "2 a", ")"},
        {"several kinds", "(short s, long l, bool b, IDateTime when)", nullptr,
         "1 s,3 l,6 b,12 when", ")"},
        {"array with spaces", "( String [ ] names , IDate d )", nullptr, "9[] names,10 d", ")"},
        {"name of two kinds takes the first", "(char c)", nullptr, "7 c", ")"},
        {"object kind", "(IObject o)", nullptr, "16 o", ")"},
        {"no open parenthesis", "int a)", "no open parentheses for the parameters", "", "int a)"},
        {"empty text", "", "no open parentheses for the parameters", "", ""},
        {"bracket not closed", "(int[ a)", "] is missing", "", "a)"},
        {"unknown type", "(Foo a)", "a term must be declared before ,", "", "a)"},
        {"qualified type name", "(pkg::int a)", "a term must be declared before ,", "", "a)"},
        {"type name of two words", "(unsigned int u)", "a term must be declared before ,", "",
         "int u)"},
        {"missing type after comma", "(int a,)", "a term must be declared before ,", "2 a", ")"},
        {"name starts with digit", "(int 1a)", "this is not a valid name", "", ")"},
        {"reserved word", "(int class)", "this is not a valid name", "", ")"},
        {"missing name", "(int)", "this is not a valid name", "", ")"},
        {"duplicate name", "(int a, long a)", "name already exists", "2 a", ")"},
        {"missing comma", "(int a long b)", "missing end of parameter list )", "2 a", "long b)"},
        {"missing close", "(int a", "missing end of parameter list )", "2 a", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new method for each case, because parameters from an earlier text would add up and
        // trigger the duplicate check.
        TestMethod method(1, "m", nullptr, false, nullptr);
        FwTokenizer tokenizer(c.text);
        if (!c.error) {
            EXPECT_NO_THROW(method.parseParameters(tokenizer));
        } else {
            try {
                method.parseParameters(tokenizer);
                // Does not leave the function, so the checks of the list and the rest of the text
                // still run.
                ADD_FAILURE() << "no exception";
            } catch (const IException &e) {
                // A syntax error in the list is reported as an internal error that names the
                // source and function and carries no arguments.
                EXPECT_EQ(e.type(), IEX_INTERNAL);
                EXPECT_EQ(e.message(), c.error);
                EXPECT_EQ(e.file(), "src/tessary/fwmethod");
                EXPECT_EQ(e.function(), "FwMethod::parseParameters");
                EXPECT_TRUE(e.args().empty());
            }
        }
        // Runs for both outcomes, which also pins down what a failed parse leaves behind.
        EXPECT_EQ(describeParameters(method), c.parameters);
        // pos() is an offset into the text, so adding it to the start gives what is still unread.
        EXPECT_EQ(std::string(c.text + tokenizer.pos()), c.rest);
    }
}

TEST(FwMethodTest, ParseParametersPassesTokenizerErrorsThrough)
{
    TestMethod method(1, "m", nullptr, false, nullptr);
    // The quotation opened before b is never closed. The tokenizer reports that itself, and its
    // parse error must come through instead of being turned into one of the parser's own messages.
    FwTokenizer tokenizer("(int a, long 'b)");
    try {
        method.parseParameters(tokenizer);
        FAIL() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_PARSE);
        // rfind with start 0 can match only at the beginning, so this tests the prefix and leaves
        // the rest of the message open.
        EXPECT_EQ(e.message().rfind("Missing final quotation for string: ", 0), 0u) << e.message();
    }
    EXPECT_EQ(describeParameters(method), "2 a");
}

TEST(FwMethodTest, ParameterListOwnership)
{
    // The flags are declared ahead of the declarations, so they still exist when the smart
    // pointers run the destructors at the end of the test.
    bool paramDeleted = false;
    bool removedDeleted = false;
    bool returnDeleted = false;
    // The return declaration stays with the caller: the method uses the pointer but does not
    // delete it.
    auto returnDecl = std::make_unique<TrackedDecl>("", &returnDeleted);
    auto *kept = new TrackedDecl("kept", &paramDeleted);
    std::unique_ptr<TrackedDecl> removed;
    {
        FwMethod method(1, "m", nullptr, false, returnDecl.get());
        method.addParameter(kept);
        // Adding the same pointer twice must have no effect. A second entry would have it deleted
        // twice by the method.
        method.addParameter(kept);
        // For a moment both the smart pointer and the method's list hold this object. It has to be
        // removed from the list before the method goes out of scope, or it would be freed twice.
        removed.reset(new TrackedDecl("removed", &removedDeleted));
        method.addParameter(removed.get());
        EXPECT_EQ(method.parameterCount(), 2);
        // Removing hands the declaration back without deleting it, and removing it once more does
        // nothing.
        method.removeParameter(removed.get());
        method.removeParameter(removed.get());
        EXPECT_EQ(method.parameterCount(), 1);
        EXPECT_EQ(method.parameter(0), kept);
    }
    EXPECT_TRUE(paramDeleted);
    EXPECT_FALSE(removedDeleted);
    EXPECT_FALSE(returnDeleted);
}

TEST(FwMethodTest, ParameterIndexOutOfRange)
{
    FwMethod method(1, "m", nullptr, false, nullptr);
    method.addParameter(new FwBTypeDecl("a", IV_INT, false));
    // With one parameter the only valid index is 0, so these are the nearest values on either
    // side.
    for (int index : {-1, 1}) {
        SCOPED_TRACE(index);
        try {
            method.parameter(index);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range &e) {
            // The text is compared as well as the type, so callers that show the message can count
            // on it.
            EXPECT_STREQ(e.what(), "invalid vector subscript");
        }
    }
}

TEST(FwMethodTest, QuantityMethods)
{
    const struct {
        int id;
        // Ids from -7 to -3 count as quantity methods. Both neighbours, -2 and -8, are included as
        // counterexamples.
        bool quantity;
    } cases[] = {{-2, false}, {-3, true}, {-4, true}, {-5, true}, {-6, true},
                 {-7, true},  {-8, false}, {0, false}, {5, false}, {-11, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(FwMethod(c.id, "m", nullptr, false, nullptr).isQuantityMethod(), c.quantity);
    }
}

/// A class C (id 7) with a sub class D (id 8), each in no package.
struct TwoClasses {
    std::unique_ptr<FwClass> c{new FwClass(nullptr, 7, "C", false, "", false, nullptr, false)};
    std::unique_ptr<FwClass> d{new FwClass(nullptr, 8, "D", false, "", false, nullptr, false)};
    // The link makes D inherit what C has, which the tests of the owner lists and of signatures
    // need.
    TwoClasses() { new FwGeneralization(nullptr, 9, "C<-D", c.get(), d.get(), false); }
    ~TwoClasses()
    {
        // D goes before C, so the parent still exists while D is being detached from it.
        d.reset();
        c.reset();
    }
};

TEST(FwMethodTest, OwnerListsFollowConstructionAndDestruction)
{
    TwoClasses classes;
    // A method added to C must show up in D's full list at once, but not in D's own list.
    auto *own = new FwMethod(-20, "inherited", classes.c.get(), false, nullptr);
    EXPECT_EQ(classes.c->methodCount(), 1);
    ASSERT_EQ(classes.d->methodAllCount(), 1);
    EXPECT_EQ(classes.d->methodAll(0), own);
    EXPECT_EQ(classes.d->methodCount(), 0);

    auto *sub = new FwMethod(-21, "subOnly", classes.d.get(), false, nullptr);
    ASSERT_EQ(classes.d->methodAllCount(), 2);
    // The inherited method comes first and D's own follows.
    EXPECT_EQ(classes.d->methodAll(0), own);
    EXPECT_EQ(classes.d->methodAll(1), sub);

    // Destroying a method takes it out of its class and out of the sub class that inherited it, so
    // no dangling pointer stays in D.
    delete own;
    EXPECT_EQ(classes.c->methodCount(), 0);
    ASSERT_EQ(classes.d->methodAllCount(), 1);
    EXPECT_EQ(classes.d->methodAll(0), sub);
    // The remaining method is deleted with its class.
}

TEST(FwMethodTest, CheckSignatureTable)
{
    TwoClasses classes;
    // Shares id 7 with C but is another object. It shows that entity types are compared by id and
    // not by address.
    FwClass sameIdOtherObject(nullptr, 7, "Copy", false, "", false, nullptr, false);
    FwClass *c = classes.c.get();

    // These three are the existing methods that each case is checked against. They are entered in
    // C by their constructors and go with it.
    auto run = new FwMethod(-30, "run", c, false, nullptr);
    run->addParameter(new FwBTypeDecl("a", IV_INT, false));
    run->addParameter(new FwBTypeDecl("b", IV_STRING, true));
    auto at = new FwMethod(-31, "at", c, false, nullptr);
    at->addParameter(new FwBTypeDecl("d", IV_DATE, false));
    auto link = new FwMethod(-32, "link", c, false, nullptr);
    link->addParameter(new FwETypeDecl("e", false, c));

    using Make = std::function<FwDecl *()>;
    // The table holds factories rather than declarations because a method takes over the
    // parameters it is given. Each run needs fresh ones.
    auto basic = [](uint8_t type, bool array) -> Make {
        return [=] { return new FwBTypeDecl("x", type, array); };
    };
    auto entity = [](ITypeEx *type) -> Make { return [=] { return new FwETypeDecl("x", false, type); }; };

    struct Case {
        const char *name;
        const char *methodName;
        bool withOwner;
        std::vector<Make> parameters;
        bool valid;
    };
    // Two signatures clash when name, parameter count, array flags and types agree. Basic kinds
    // are told apart only up to 9: IV_DATE and IV_DATETIME lie above that, so "at" clashes even
    // with an IV_INT parameter. An object parameter given as a basic declaration likewise clashes
    // with an entity. A bad name fails even without an owner.
    const Case cases[] = {
        {"invalid name", "1run", false, {}, false},
        {"reserved word as name", "class", false, {}, false},
        {"no owner", "run", false, {basic(IV_INT, false), basic(IV_STRING, true)}, true},
        {"same signature", "run", true, {basic(IV_INT, false), basic(IV_STRING, true)}, false},
        {"other name", "walk", true, {basic(IV_INT, false), basic(IV_STRING, true)}, true},
        {"other count", "run", true, {basic(IV_INT, false)}, true},
        {"array flag differs", "run", true, {basic(IV_INT, false), basic(IV_STRING, false)}, true},
        {"basic kinds differ", "run", true, {basic(IV_INT64, false), basic(IV_STRING, true)}, true},
        {"kinds above 9 are not compared", "at", true, {basic(IV_DATETIME, false)}, false},
        {"one kind above 9 is not compared", "at", true, {basic(IV_INT, false)}, false},
        {"entity of same type", "link", true, {entity(c)}, false},
        {"entity of type with same id", "link", true, {entity(&sameIdOtherObject)}, false},
        {"entity of other type", "link", true, {entity(classes.d.get())}, true},
        {"basic object against entity", "link", true, {basic(IV_OBJECT, false)}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // With an owner the method is already in C's list when it is checked, so the check has to
        // pass over the method itself or the valid cases would fail.
        TestMethod method(-40, k.methodName, k.withOwner ? c : nullptr, false, nullptr);
        for (const Make &make : k.parameters)
            method.addParameter(make());
        EXPECT_EQ(method.checkSignature(), k.valid);
    }
    // Each temporary method left the list when its iteration ended, so just the three from above
    // remain.
    EXPECT_EQ(c->methodCount(), 3);
}

TEST(FwDeclTest, CloneKeepsKindAndValues)
{
    FwClass c(nullptr, 7, "C", false, "", false, nullptr, false);
    FwClass d(nullptr, 8, "D", false, "", false, nullptr, false);

    FwBTypeDecl basic("count", IV_INT, true);
    FwETypeDecl entity("item", false, &c);
    // Changes the value kind on purpose. The clone does not take this over and has IV_OBJECT
    // again.
    entity.setType(IV_INT);
    FwTemplateDecl templ("items", true, &c, &d);

    struct Case {
        const char *name;
        const FwDecl *source;
        T_DECL kind;
        uint8_t type;
        ITypeEx *typeEx;
        ITypeEx *paramTypeEx;
    };
    const Case cases[] = {
        {"basic", &basic, T_BTYPE_DECL, IV_INT, nullptr, nullptr},
        {"entity value kind is object again", &entity, T_ETYPE_DECL, IV_OBJECT, &c, nullptr},
        {"template", &templ, T_TEMPLATE_DECL, IV_OBJECT, &c, &d},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Cloning through the base pointer must keep the concrete kind. The caller owns the copy.
        std::unique_ptr<FwDecl> copy(k.source->clone());
        EXPECT_EQ(copy->fwType(), k.kind);
        EXPECT_EQ(copy->name(), k.source->name());
        EXPECT_EQ(copy->isArray(), k.source->isArray());
        EXPECT_EQ(copy->type(), k.type);
        // The copy refers to the same type objects; these are not cloned along with it.
        EXPECT_EQ(copy->typeEx(), k.typeEx);
        EXPECT_EQ(copy->paramTypeEx(), k.paramTypeEx);
    }
}

TEST(FwDeclTest, EveryTypeOwnsThisDeclaration)
{
    FwClass c(nullptr, 7, "C", false, "", false, nullptr, false);
    // The declaration belongs to the class and refers back to it, so it must not be deleted here.
    const FwETypeDecl *decl = c.thisDecl();
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->name(), "this");
    EXPECT_EQ(decl->fwType(), T_ETYPE_DECL);
    EXPECT_EQ(decl->type(), IV_OBJECT);
    EXPECT_FALSE(decl->isArray());
    EXPECT_EQ(decl->typeEx(), static_cast<ITypeEx *>(&c));
}

} // namespace
