/*
 * Checks the directories a service context makes and removes, the built-in schema that init adds
 * to it, and the stream records of contexts and sessions. Both fixtures point the process-wide
 * DATAROOT setting at a private temporary directory before a context is built, because the context
 * derives its directories from that setting. Schema cases run init and inspect the package tree,
 * partly as text lines. Record cases write to a byte buffer, directly or through a task that
 * carries the stream, then read the record back or compare its bytes.
 */
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"

#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwdecl.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "cmconfigfile.h"
#include "cmfile.h"
#include "cmhash.h"
#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ithread.h"
#include "ivariant.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using vktest::hex;

// A private data root for the service directories, set as the process
// configuration's DATAROOT for the life of the object and removed after.
class TempDataRoot {
public:
    TempDataRoot()
    {
        // Must be a writable array, since mkdtemp replaces the trailing X characters in place.
        char pattern[] = "/tmp/fwservicectx_test_XXXXXX";
        const char *made = mkdtemp(pattern);
        if (!made)
            throw IException("mkdtemp failed");
        // The closing slash lets callers append a service name directly.
        m_path = std::string(made) + "/";
        // Has to be read before the next statement overwrites it, or the destructor would put the
        // temporary path back.
        m_previous = CmConfigFile::instance().value("", CmConfigFile::DATAROOT);
        CmConfigFile::instance().setValue("", CmConfigFile::DATAROOT, m_path);
    }
    ~TempDataRoot()
    {
        CmConfigFile::instance().setValue("", CmConfigFile::DATAROOT, m_previous);
        // A destructor is noexcept by default, so an exception leaving it would end the whole test
        // process; a failed removal only leaves files behind.
        try {
            removeDirectoryRecursive(m_path);
        } catch (const IException &) {
        }
    }
    // A copy would remove the same directory and restore the setting a second time.
    TempDataRoot(const TempDataRoot &) = delete;
    TempDataRoot &operator=(const TempDataRoot &) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    std::string m_previous;
};

// One line per package, class and field of a tree, for whole-tree
// comparison: kind, id, name, qualified name, type id, and for fields their
// value kind and size.
std::vector<std::string> describeTree(const FwPackage *root)
{
    std::vector<std::string> lines;
    // An explicit stack instead of recursion. A package's line and those of its classes come out
    // before the lines of its sub packages.
    std::vector<const FwPackage *> work{root};
    while (!work.empty()) {
        const FwPackage *pkg = work.back();
        work.pop_back();
        lines.push_back("P " + std::to_string(pkg->id()) + " " + pkg->name() + " "
                        + pkg->qualifiedName() + " " + std::to_string(pkg->typeId()));
        for (const FwClass *c : pkg->classes()) {
            // A class without a generalization, or with one that has no parent, prints "-" as its
            // parent; IClassObject prints -1, the id of IObject.
            const IGeneralization *g = c->generalization();
            lines.push_back("C " + std::to_string(c->id()) + " " + c->name() + " "
                            + c->qualifiedName() + " " + std::to_string(c->typeId()) + " parent "
                            + (g && g->parent() ? std::to_string(g->parent()->id()) : "-"));
            // Lists a class's own fields only: IScopeProxy shows just -5, although it also
            // inherits three fields from IObject.
            for (const FwField *f : c->fields())
                lines.push_back("F " + std::to_string(f->id()) + " " + f->name() + " "
                                + f->qualifiedName() + " " + std::to_string(f->typeId()) + " "
                                + std::to_string(f->type()) + " " + std::to_string(f->typeSize()));
        }
        // Pushed in reverse because the stack hands back the last entry first: for sub packages a
        // and b, b is pushed, then a, and a is described first.
        for (auto it = pkg->subPackages().rbegin(); it != pkg->subPackages().rend(); ++it)
            work.push_back(*it);
    }
    return lines;
}

FwClass *classById(const FwServiceCtx &ctx, int id)
{
    // Needs a context that already has a root package, from init or setRootPackage. The cast gives
    // null for a null result, so callers assert before they use it where a missing class is
    // possible.
    return dynamic_cast<FwClass *>(ctx.fwRootPackage()->findClassById(id));
}

// A user of a role context, reduced to what a session record reads of it.
class TestUser : public IUser {
public:
    explicit TestUser(int id) : m_id(id) {}
    // Ends up as the fifth value of a session record; id 12 is written there as 020c000000.
    int id() const override { return m_id; }
    ISchemaType fwType() const override { return IST_USER; }
    const std::string &name() const override { return m_name; }
    int64_t typeId() const override { return 0; }
    std::string qualifiedName() const override { return m_name; }
    std::shared_ptr<IScopeV> permScopes() const override { return nullptr; }
    bool isAdmin() const override { return false; }
    int ownerGroupUserCount() const override { return 0; }
    IGroupUser *ownerGroupUser(int) const override { return nullptr; }
    int ownerGroupCount() const override { return 0; }
    IGroup *ownerGroup(int) const override { return nullptr; }

private:
    int m_id;
    std::string m_name = "user";
};

class FwServiceCtxTest : public ::testing::Test {
protected:
    // The data root already ends in a slash, so "Svc" gives the root followed by "Svc/".
    std::string serviceDir(const std::string &service) const { return root.path() + service + "/"; }

    // New for each test, so directory names start from "instance" again. It is destroyed after the
    // test body, when contexts held in local variables are already gone.
    TempDataRoot root;
};

} // namespace

TEST_F(FwServiceCtxTest, ConstructorBuildsTheServiceDirectories)
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    EXPECT_EQ(ctx->serviceName(), "Svc");
    EXPECT_EQ(ctx->dataDir(), serviceDir("Svc"));
    EXPECT_EQ(ctx->tmpDir(), serviceDir("Svc") + "tmp/instance/");
    EXPECT_TRUE(dirExists(ctx->dataDir()));
    EXPECT_TRUE(dirExists(ctx->dataDir() + "tmp/"));
    EXPECT_TRUE(dirExists(ctx->tmpDir()));

    // Construction makes directories and nothing else: the schema and the built-in fields wait for
    // init, and the other parts stay null until they are set.
    EXPECT_EQ(ctx->rootPackage(), nullptr);
    EXPECT_EQ(ctx->roleContext(), nullptr);
    EXPECT_EQ(ctx->taskScheduler(), nullptr);
    EXPECT_EQ(ctx->svrInterface(), nullptr);
    EXPECT_EQ(ctx->serviceDbInterface(), nullptr);
    EXPECT_EQ(ctx->application(), nullptr);
    EXPECT_EQ(ctx->objectIdField(), nullptr);
    EXPECT_EQ(ctx->userSchemaVersion(), 0);
}

// Names are tried in the order instance, instance_2, instance_3 and so on; there is no instance_1.
// A plain file blocks a name just as a directory does.
TEST_F(FwServiceCtxTest, ProcessDirectoryIsTheFirstFreeName)
{
    struct Case {
        const char *name;
        const char *service;
        std::vector<std::string> presentDirs;
        std::vector<std::string> presentFiles;
        std::string expected;
    };
    // With instance and instance_2 taken the result is instance_3, but with only instance_2 taken
    // it is instance, since the search starts at the bare name and not after the highest number.
    const Case cases[] = {
        {"nothing present", "A", {}, {}, "instance"},
        {"instance and instance_2 present", "B", {"instance", "instance_2"}, {}, "instance_3"},
        {"only instance_2 present", "C", {"instance_2"}, {}, "instance"},
        {"a file named instance", "D", {}, {"instance"}, "instance_2"},
        {"gap after instance_3", "E", {"instance", "instance_2", "instance_3"}, {}, "instance_4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tmp = serviceDir(c.service) + "tmp/";
        // The leftovers must exist before the context does, because the constructor picks the
        // name.
        createDirectoryRecursive(tmp);
        for (const std::string &d : c.presentDirs)
            createDirectory(tmp + d);
        for (const std::string &f : c.presentFiles) {
            FILE *file = std::fopen((tmp + f).c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }
        auto ctx = std::make_shared<FwServiceCtx>(c.service);
        EXPECT_EQ(ctx->tmpDir(), tmp + c.expected + "/");
        // Drops the only reference, so the destructor runs here and not at the end of the loop
        // body.
        ctx.reset();
        // Only the context's own directory goes; what was there stays.
        EXPECT_FALSE(dirExists(tmp + c.expected));
        for (const std::string &d : c.presentDirs)
            EXPECT_TRUE(dirExists(tmp + d)) << d;
    }
}

TEST_F(FwServiceCtxTest, ContextsAliveAtOnceHaveTheirOwnProcessDirectories)
{
    auto first = std::make_shared<FwServiceCtx>("Svc");
    auto second = std::make_shared<FwServiceCtx>("Svc");
    const std::string tmp = serviceDir("Svc") + "tmp/";
    EXPECT_EQ(first->tmpDir(), tmp + "instance/");
    EXPECT_EQ(second->tmpDir(), tmp + "instance_2/");

    // Frees the bare name while instance_2 is still in use, so the third context takes instance
    // and not instance_3.
    first.reset();
    auto third = std::make_shared<FwServiceCtx>("Svc");
    EXPECT_EQ(third->tmpDir(), tmp + "instance/");
    EXPECT_TRUE(dirExists(second->tmpDir()));
}

// A process that ends without destroying its contexts leaves their
// directories; a sweep takes those whose lock no context holds, in this
// process or another.
TEST_F(FwServiceCtxTest, SweepRemovesTheDirectoriesOfContextsThatNoLongerRun)
{
    const std::string tmp = serviceDir("Svc") + "tmp/";
    // Made by hand, so no context holds a lock on it. This is the state a process leaves when it
    // ends without destroying its context. The nested file makes the removal recursive.
    createDirectoryRecursive(tmp + "instance/recv-abc/");
    FILE *left = std::fopen((tmp + "instance/recv-abc/clip.mp4.part").c_str(), "w");
    ASSERT_NE(left, nullptr);
    std::fclose(left);
    for (const char *dir : {"instance_7", "instance_x", "instances", "other"})
        createDirectory(tmp + dir);
    // The name fits the pattern of a process directory, but a sweep must leave it alone because it
    // is a file.
    FILE *file = std::fopen((tmp + "instance_9").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    // The leftover "instance" is still present, so the two contexts get instance_2 and instance_3.
    // Building a context therefore does not reuse a dead directory; only the sweep clears it.
    auto running = std::make_shared<FwServiceCtx>("Svc");
    auto sweeping = std::make_shared<FwServiceCtx>("Svc");
    EXPECT_EQ(running->tmpDir(), tmp + "instance_2/");
    EXPECT_EQ(sweeping->tmpDir(), tmp + "instance_3/");
    // Gives the running context some content, so the check after the loop shows that the sweep
    // leaves the inside of a live directory alone too.
    running->createTmpThrdDir();
    sweeping->removeDeadInstanceDirs();

    struct Case {
        const char *name;
        bool stays;
    };
    const Case cases[] = {
        {"instance", false},    // dead, with a transfer left in it
        {"instance_7", false},  // dead, empty
        {"instance_2", true},   // a context that runs
        {"instance_3", true},   // the sweeping context's own
        {"instance_x", true},   // not a process directory's name
        {"instances", true},
        {"other", true},
        {"instance_9", true},   // a file
    };
    // Accepts either kind of entry, because instance_9 is a file and the others are directories.
    for (const Case &c : cases)
        EXPECT_EQ(fileExists(tmp + c.name) || dirExists(tmp + c.name), c.stays) << c.name;
    EXPECT_TRUE(dirExists(running->tmpThrdDir()));
}

TEST_F(FwServiceCtxTest, DestructorRemovesTheProcessDirectoryOnly)
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    const std::string dataDir = ctx->dataDir();
    const std::string tmpDir = ctx->tmpDir();
    const std::string threadDir = ctx->createTmpThrdDir();
    // Content two levels deep, plus the file below, means that a plain removal of an empty
    // directory would not be enough.
    createDirectoryRecursive(threadDir + "nested/deeper");
    FILE *file = std::fopen((threadDir + "nested/file.bin").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("content", file);
    std::fclose(file);

    ctx.reset();
    EXPECT_FALSE(dirExists(tmpDir));
    // The service directory and its tmp/ are shared by the contexts of the service, so they
    // outlive a single one.
    EXPECT_TRUE(dirExists(dataDir));
    EXPECT_TRUE(dirExists(dataDir + "tmp/"));
}

TEST_F(FwServiceCtxTest, ThreadDirectoryIsPerThreadAndStable)
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    // tmpThrdDir only names the path; createTmpThrdDir makes the directory and may be called again
    // without harm.
    EXPECT_FALSE(dirExists(ctx->tmpThrdDir()));
    const std::string first = ctx->createTmpThrdDir();
    const std::string second = ctx->createTmpThrdDir();
    EXPECT_EQ(first, ctx->tmpDir() + IThread::threadDirName() + "/");
    EXPECT_EQ(second, first);
    // The two differ in form: tmpThrdDir returns the path without a closing slash,
    // createTmpThrdDir with one.
    EXPECT_EQ(ctx->tmpThrdDir() + "/", first);
    EXPECT_TRUE(dirExists(first));

    std::string other;
    std::jthread worker([&] { other = ctx->createTmpThrdDir(); });
    // The join orders the worker's write to "other" before the reads below; without it they would
    // race.
    worker.join();
    EXPECT_NE(other, first);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(other.rfind(ctx->tmpDir(), 0), 0u);
    EXPECT_TRUE(dirExists(other));
}

TEST_F(FwServiceCtxTest, InitCreatesTheBuiltInFieldsWithoutOwner)
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    ctx->init();
    struct Case {
        const char *name;
        FwField *field;
        int id;
        uint8_t type;
        uint64_t size;
    };
    // These ids and those of the fields in the class tree share one range: -1, -7 and -8 here, -2
    // to -5 there.
    const Case cases[] = {
        {"ID", ctx->objectIdField(), -1, IV_INT64, 8},
        {"user_owner_id", ctx->objectUserOwnerIdField(), -7, IV_INT, 4},
        {"group_owner_id", ctx->objectGroupOwnerIdField(), -8, IV_INT, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.field, nullptr);
        EXPECT_EQ(c.field->name(), c.name);
        EXPECT_EQ(c.field->id(), c.id);
        EXPECT_EQ(c.field->fwType(), IST_FIELD);
        EXPECT_EQ(c.field->type(), c.type);
        EXPECT_EQ(c.field->typeSize(), c.size);
        EXPECT_FALSE(c.field->isArray());
        EXPECT_FALSE(c.field->withHistory());
        EXPECT_FALSE(c.field->localCopy());
        // Without an owner they are in no class's own field list, which is why describeTree prints
        // none of them, although a lookup by name on IObject finds them.
        EXPECT_EQ(c.field->ownerTypeEx(), nullptr);
        EXPECT_EQ(c.field->serviceCtx(), ctx.get());
        // The root class answers them by name.
        EXPECT_EQ(classById(*ctx, -1)->findFieldByName(c.name, true), c.field);
    }
}

TEST_F(FwServiceCtxTest, InitAddsTheBuiltInClassesToAnEmptySchema)
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    ctx->init();
    FwPackage *root = ctx->fwRootPackage();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isContainer());
    EXPECT_EQ(root->name(), "/");
    EXPECT_EQ(root->parent(), nullptr);

    // Class and field type ids are the hash of the qualified name, such as "IObject::validFrom".
    // The root's qualified name is empty, which leaves two spaces in its line. The numbers closing
    // a field line are its value kind and size, so "2 4" is a four-byte value of kind 2.
    const std::vector<std::string> expected = {
        "P -1 / " " " + std::to_string(root->typeId()),
        "C -1 IObject IObject " + std::to_string(computeHash("IObject")) + " parent -",
        "F -2 validFrom IObject::validFrom " + std::to_string(computeHash("IObject::validFrom"))
            + " 12 8",
        "F -3 validUntil IObject::validUntil "
            + std::to_string(computeHash("IObject::validUntil")) + " 12 8",
        "F -4 updateTS IObject::updateTS " + std::to_string(computeHash("IObject::updateTS"))
            + " 12 8",
        "C -2 IClassObject IClassObject " + std::to_string(computeHash("IClassObject"))
            + " parent -1",
        "C -3 IAssocObject IAssocObject " + std::to_string(computeHash("IAssocObject"))
            + " parent -1",
        "C -4 IScopeProxy IScopeProxy " + std::to_string(computeHash("IScopeProxy"))
            + " parent -2",
        "F -5 scopeID IScopeProxy::scopeID " + std::to_string(computeHash("IScopeProxy::scopeID"))
            + " 2 4",
    };
    // Compares the whole list, so an extra element or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(describeTree(root), expected);

    struct Gen {
        int classId;
        int id;
        const char *name;
    };
    // Generalizations count their ids separately from classes: class -2 has generalization -1.
    // Names read parent<-sub.
    const Gen gens[] = {
        {-2, -1, "IObject<-IClassObject"},
        {-3, -2, "IObject<-IAssocObject"},
        {-4, -3, "IClassObject<-IScopeProxy"},
    };
    for (const Gen &g : gens) {
        SCOPED_TRACE(g.name);
        FwClass *c = classById(*ctx, g.classId);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->generalization(), nullptr);
        EXPECT_EQ(c->generalization()->id(), g.id);
        EXPECT_EQ(c->generalization()->name(), g.name);
        // The cast converts the class pointer to its ITypeEx base, so both sides of the comparison
        // have the same type.
        EXPECT_EQ(c->generalization()->sub(), static_cast<ITypeEx *>(c));
    }

    // Objects of every built-in class carry the three stored fields of
    // "IObject" first.
    FwClass *scopeProxy = classById(*ctx, -4);
    // Three fields come from IObject by way of IClassObject, and one is the class's own scopeID,
    // which follows the inherited ones. Asserted because the indexes below depend on it.
    ASSERT_EQ(scopeProxy->fieldAllCount(), 4);
    EXPECT_EQ(scopeProxy->fieldAll(0)->id(), -2);
    EXPECT_EQ(scopeProxy->fieldAll(1)->id(), -3);
    EXPECT_EQ(scopeProxy->fieldAll(2)->id(), -4);
    EXPECT_EQ(scopeProxy->fieldAll(3)->id(), -5);
}

TEST_F(FwServiceCtxTest, InitCreatesTheQuantityMethods)
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    ctx->init();
    struct Case {
        int classId;
        int index;
        int id;
        const char *name;
        const char *parameter; // null: none
    };
    // The index is the position in the owner's method list and does not follow the id: "exact" has
    // id -6 and stands before "all" with -5.
    const Case cases[] = {
        {-3, 0, -3, "min", "min_count"},
        {-3, 1, -4, "max", "max_count"},
        {-3, 2, -6, "exact", "exact_count"},
        {-3, 3, -5, "all", nullptr},
        {-1, 0, -7, "isNull", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwClass *owner = classById(*ctx, c.classId);
        ASSERT_NE(owner, nullptr);
        FwMethod *m = owner->method(c.index);
        EXPECT_EQ(m->id(), c.id);
        EXPECT_EQ(m->name(), c.name);
        EXPECT_EQ(m->clazz(), static_cast<IClass *>(owner));
        EXPECT_FALSE(m->isStatic());
        EXPECT_TRUE(m->isQuantityMethod());
        ASSERT_NE(m->returnType(), nullptr);
        EXPECT_EQ(m->returnType()->name(), "");
        EXPECT_EQ(m->returnType()->type(), IV_BOOL);
        EXPECT_EQ(m->returnType()->fwType(), T_BTYPE_DECL);
        EXPECT_FALSE(m->returnType()->isArray());
        // Asserted, since parameter(0) is read next.
        ASSERT_EQ(m->parameterCount(), c.parameter ? 1 : 0);
        if (c.parameter) {
            EXPECT_EQ(m->parameter(0)->name(), c.parameter);
            EXPECT_EQ(m->parameter(0)->type(), IV_INT);
            EXPECT_EQ(m->parameter(0)->fwType(), T_BTYPE_DECL);
            EXPECT_FALSE(m->parameter(0)->isArray());
        }
    }
    // The counts rule out methods beyond those in the table. For IAssocObject the total of 5 is
    // its own four plus the isNull inherited from IObject.
    EXPECT_EQ(classById(*ctx, -3)->methodCount(), 4);
    EXPECT_EQ(classById(*ctx, -1)->methodCount(), 1);
    // Sub classes offer the inherited methods.
    EXPECT_EQ(classById(*ctx, -3)->methodAllCount(), 5);
    // IScopeProxy reaches isNull two levels up, through IClassObject, and must find it exactly
    // once.
    std::vector<FwMethod *> found;
    classById(*ctx, -4)->rfindMethodsAllByName("isNull", found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->id(), -7);
}

TEST_F(FwServiceCtxTest, InitKeepsTheBuiltInClassesOfTheSchema)
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    auto *root = new FwPackage(ctx.get(), -1, "/", nullptr, false);
    // The constructor attaches the class to the package it is given, so root->classes() later
    // lists the four in the order they are created here.
    auto *object = new FwClass(ctx.get(), -1, "IObject", false, "", false, root, false);
    auto *classObject = new FwClass(ctx.get(), -2, "IClassObject", false, "", false, root, false);
    auto *assocObject = new FwClass(ctx.get(), -3, "IAssocObject", false, "", false, root, false);
    auto *scopeProxy = new FwClass(ctx.get(), -4, "IScopeProxy", false, "", false, root, false);
    // Tells this IObject apart from one that init would build, which has validFrom, validUntil and
    // updateTS instead.
    new FwField(ctx.get(), 9, "loaded", IV_STRING, 0, false, object, false);
    root->prepare();
    // Must come before init, which otherwise finds no schema and builds its own root.
    ctx->setRootPackage(root);

    ctx->init();
    EXPECT_EQ(ctx->fwRootPackage(), root);
    EXPECT_EQ(root->classes(), (std::vector<FwClass *>{object, classObject, assocObject, scopeProxy}));
    // init does not complete a class it finds: IObject keeps its single field, IScopeProxy gets no
    // scopeID and IClassObject no generalization.
    ASSERT_EQ(object->fieldCount(), 1);
    EXPECT_EQ(object->field(0)->name(), "loaded");
    EXPECT_EQ(scopeProxy->fieldCount(), 0);
    EXPECT_EQ(classObject->generalization(), nullptr);
    // Methods are treated differently from fields: init adds the quantity methods to classes that
    // came with the schema too.
    EXPECT_EQ(assocObject->methodCount(), 4);
    EXPECT_EQ(object->methodCount(), 1);
}

TEST_F(FwServiceCtxTest, InitTwiceMakesNothingTwice)
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    ctx->init();
    FwField *id = ctx->objectIdField();
    const std::vector<std::string> tree = describeTree(ctx->fwRootPackage());
    ctx->init();
    // Compares pointers, so building an equal new field in place of the old one would fail.
    EXPECT_EQ(ctx->objectIdField(), id);
    EXPECT_EQ(describeTree(ctx->fwRootPackage()), tree);
    // Counted separately because describeTree does not print methods.
    EXPECT_EQ(classById(*ctx, -3)->methodCount(), 4);
    EXPECT_EQ(classById(*ctx, -1)->methodCount(), 1);
}

namespace {

// A service with the built-ins, one package "app" holding the class "Doc"
// below "IClassObject" with a text field, and user schema version 7.
std::shared_ptr<FwServiceCtx> makeSmallService()
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    ctx->init();
    FwPackage *root = ctx->fwRootPackage();
    auto *app = new FwPackage(ctx.get(), 3, "app", root, false);
    auto *doc = new FwClass(ctx.get(), 5, "Doc", false, "", false, app, false);
    // Not kept in a variable, because the constructor attaches it to doc. The parent is looked up
    // by id -2, which init has just added.
    new FwGeneralization(ctx.get(), 7, "IClassObject<-Doc",
                         root->findClassById(-2), doc, false);
    new FwField(ctx.get(), 6, "title", IV_STRING, 0, false, doc, false);
    // Run again after the last addition, since these elements joined the tree after init.
    root->prepare();
    ctx->setUserSchemaVersion(7);
    return ctx;
}

} // namespace

TEST_F(FwServiceCtxTest, PlainStreamRecordRoundTrip)
{
    auto source = makeSmallService();
    auto stream = IByteBufferStream::Create();
    // This overload writes to a bare stream without a task and puts the system schema version in
    // front of the record.
    source->serialize(std::static_pointer_cast<IIStream>(stream));

    std::shared_ptr<IServiceCtx> read = IServiceCtx::deserialize(stream);
    // Nothing may be left over: the reader has to consume exactly what the writer produced, or a
    // following record would start at the wrong byte.
    EXPECT_EQ(stream->available(), 0u);
    auto *ctx = dynamic_cast<FwServiceCtx *>(read.get());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->serviceName(), "Svc");
    EXPECT_EQ(ctx->userSchemaVersion(), 7);
    // The source is still alive and holds "instance", so the context read from the record gets the
    // next name.
    EXPECT_EQ(ctx->tmpDir(), serviceDir("Svc") + "tmp/instance_2/");
    // A context read from a record gets a role context holding only the
    // container group; the roles themselves arrive with their own record.
    ASSERT_NE(ctx->fwRoleContext(), nullptr);
    EXPECT_EQ(ctx->fwRoleContext()->userCount(), 0);
    EXPECT_EQ(ctx->svrInterface(), nullptr);
    EXPECT_EQ(describeTree(ctx->fwRootPackage()), describeTree(source->fwRootPackage()));
    // init ran on the reading side: built-in fields and methods exist there.
    ASSERT_NE(ctx->objectIdField(), nullptr);
    EXPECT_EQ(ctx->objectIdField()->name(), "ID");
    EXPECT_EQ(classById(*ctx, -3)->methodCount(), 4);
    // Elements read belong to the new context.
    EXPECT_EQ(classById(*ctx, 5)->serviceCtx(), ctx);
}

TEST_F(FwServiceCtxTest, RecordFrameBytes)
{
    auto source = makeSmallService();
    auto stream = IByteBufferStream::Create();
    source->serialize(std::static_pointer_cast<IIStream>(stream));
    const std::shared_ptr<IByteBuffer> &bytes = stream->buffer();

    // System schema version 1, the name "Svc", user schema version 7.
    const std::string head = "0201000000"
                             "0903000000537663"
                             "0207000000";
    // Two hex digits stand for one byte, so the 36 digits are 18 bytes. A value is a kind byte and
    // its content, little-endian: 02 and four bytes for an integer, 09, a four-byte length and the
    // characters for a string.
    EXPECT_EQ(hex(bytes, 0, head.size() / 2), head);
    // After the package record: the task list record of no tasks.
    ASSERT_GE(bytes->size(), 5u);
    EXPECT_EQ(hex(bytes, bytes->size() - 5, 5), "0200000000");
}

TEST_F(FwServiceCtxTest, ReaderBindsTheContextToTheTask)
{
    auto source = makeSmallService();
    auto stream = IByteBufferStream::Create();
    IServerTask writer;
    writer.p()->setIStream(stream);
    source->serialize(&writer);

    IServerTask reader;
    // Shares the writer's stream; writing does not move the read position, so reading starts at
    // the first byte.
    reader.p()->setIStream(stream);
    std::shared_ptr<FwServiceCtx> ctx = FwServiceCtx::deserialize(&reader);
    // Reading also leaves the new context and its root package set in the task, where later reads
    // through the same task find them.
    EXPECT_EQ(reader.p()->serviceCtx(), ctx.get());
    EXPECT_EQ(reader.p()->rootPackage(), ctx->rootPackage());
    EXPECT_EQ(describeTree(ctx->fwRootPackage()), describeTree(source->fwRootPackage()));
}

TEST_F(FwServiceCtxTest, RecordNamingNoPlainServiceIsRefusedBeforeAnyDirectory)
{
    // The last name needs the explicit length 3; built from the literal alone, the string would
    // end at the NUL and be just "a".
    for (const std::string &name : {std::string(), std::string("."), std::string(".."), std::string("../escape"),
                                   std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        auto stream = IByteBufferStream::Create();
        // A record read through a task starts with the name; the system schema version belongs to
        // the plain stream form only.
        IVariant(name).serialize(stream);
        IVariant(7).serialize(stream);
        IServerTask reader;
        reader.p()->setIStream(stream);
        try {
            FwServiceCtx::deserialize(&reader);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            EXPECT_EQ(e.message(), "Service name is not a plain name: " + name);
        }
        // A refused name must not leave the task bound to a context.
        EXPECT_EQ(reader.p()->serviceCtx(), nullptr);
    }
    EXPECT_FALSE(dirExists(root.path() + "../escape"));
    // Both "a/b" and the name with the NUL would create this directory, as a path passed on as a C
    // string ends at the NUL.
    EXPECT_FALSE(dirExists(serviceDir("a")));
    // The empty name and "." would both resolve to the data root itself and put their tmp
    // directory here.
    EXPECT_FALSE(dirExists(root.path() + "tmp"));
}

TEST_F(FwServiceCtxTest, FailedReadRestoresTheTaskAndLeavesNoDirectory)
{
    auto source = makeSmallService();
    struct Case {
        const char *name;
        bool withPackage;
        int taskCount;
        IExceptionType kind;
    };
    // The first record stops where the package should begin. The second has a complete package and
    // then announces two tasks without writing one.
    const Case cases[] = {
        {"record ends after the version", false, 0, IEX_CONNECTION},
        {"task list announced but cut short", true, 2, IEX_CONNECTION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = IByteBufferStream::Create();
        IServerTask writer;
        writer.p()->setIStream(stream);
        IVariant(std::string("Svc")).serialize(stream);
        IVariant(7).serialize(stream);
        if (c.withPackage) {
            source->fwRootPackage()->serialize(&writer);
            IVariant(c.taskCount).serialize(stream);
        }

        IServerTask reader;
        reader.p()->setIStream(stream);
        // Has a different service name, so its own directory cannot be confused with one left
        // under "Svc".
        auto previous = std::make_shared<FwServiceCtx>("Other");
        reader.p()->setServiceCtx(previous.get());
        reader.p()->setRootPackage(nullptr);
        try {
            FwServiceCtx::deserialize(&reader);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), c.kind);
        }
        // The reader binds the new context to the task while reading, so on failure it has to put
        // the earlier binding back.
        EXPECT_EQ(reader.p()->serviceCtx(), previous.get());
        EXPECT_EQ(reader.p()->rootPackage(), nullptr);
        // The source holds "instance", so instance_2 is the name the failed read would have left
        // behind.
        EXPECT_FALSE(dirExists(serviceDir("Svc") + "tmp/instance_2"));
    }
}

TEST_F(FwServiceCtxTest, WriterRefusesWhatItCannotWrite)
{
    // init is not called, so this context has no root package to write.
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    IServerTask noStream;
    try {
        ctx->serialize(&noStream);
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "Request has no stream");
    }

    auto stream = IByteBufferStream::Create();
    IServerTask task;
    task.p()->setIStream(stream);
    try {
        ctx->serialize(&task);
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "Service context has no root package: Svc");
    }
    // The missing package is noticed before the first value is written, so a refusal leaves no
    // partial record in the stream.
    EXPECT_EQ(stream->buffer()->size(), 0u);
}

TEST_F(FwServiceCtxTest, SetRootPackageDeletesThePreviousOne)
{
    auto ctx = std::make_shared<FwServiceCtx>("Svc");
    ctx->init();
    auto *replacement = new FwPackage(ctx.get(), -1, "/", nullptr, false);
    // The context takes ownership and deletes the tree built by init, so pointers into that tree
    // are invalid from here on.
    ctx->setRootPackage(replacement);
    EXPECT_EQ(ctx->rootPackage(), replacement);
    // Passing the current package must not delete it; the next line still reads from it.
    ctx->setRootPackage(replacement); // the same package stays
    EXPECT_EQ(ctx->fwRootPackage()->classCount(), 0);
}

// ---------------------------------------------------------------------------
// Sessions

class FwSessionTest : public ::testing::Test {
protected:
    // Declared before ctx on purpose of order: members are built top down, so DATAROOT is set when
    // the context derives its directories, and destroyed bottom up, so the context removes its
    // directory before the root goes.
    TempDataRoot root;
    std::shared_ptr<FwServiceCtx> ctx = std::make_shared<FwServiceCtx>("Svc");
};

TEST_F(FwSessionTest, CreateGivesANewClosedSession)
{
    std::shared_ptr<ISession> created = ISession::Create(ctx, "bob", "secret");
    // Borrowed from "created", which must stay alive as long as this pointer is used.
    auto *session = dynamic_cast<FwSession *>(created.get());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->sessionId(), -1);
    EXPECT_EQ(session->username(), "bob");
    EXPECT_EQ(session->password(), "secret");
    EXPECT_FALSE(session->isPasswordHashed());
    EXPECT_FALSE(session->isOpen());
    EXPECT_FALSE(session->autoCommit());
    EXPECT_EQ(session->user(), nullptr);
    // The session holds a shared reference of its own, so the count of 2 checked below is the
    // fixture's plus the session's.
    EXPECT_EQ(session->serviceCtx(), ctx.get());
    EXPECT_EQ(session->applicationID(), "");
    EXPECT_FALSE(session->openTS().isValid());
    // The session shares the service context.
    EXPECT_EQ(ctx.use_count(), 2);
}

TEST_F(FwSessionTest, RecordBytes)
{
    // Declared before the session, which is given only a pointer to it, so it outlives the
    // session.
    TestUser user(12);
    FwSession session(ctx, 42, "bob", "pw", false);
    session.setUser(&user);
    session.setApplicationID("app");
    // The low five bytes all differ, which makes the byte order visible: the value appears as
    // 0504030201000000, lowest byte first.
    session.setOpenTS(IDateTime::fromMsec(0x0102030405));
    session.setAutoCommitLocally(true);
    // Set to true although the record has no place for it; the expected bytes end with the
    // auto-commit flag, 0601.
    session.setIsOpen(true);

    struct Case {
        const char *name;
        bool transferPassword;
        std::string bytes;
    };
    // Both records have eight values. A withheld password is written as an empty string,
    // 0900000000, and not left out, so the positions of the later values stay the same for the
    // reader.
    const Case cases[] = {
        {"with password transfer", true,
         "022a000000"
         "0903000000626f62"
         "09020000007077"
         "0600"
         "020c000000"
         "0903000000617070"
         "0c0504030201000000"
         "0601"},
        {"without password transfer", false,
         "022a000000"
         "0903000000626f62"
         "0900000000"
         "0600"
         "020c000000"
         "0903000000617070"
         "0c0504030201000000"
         "0601"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = IByteBufferStream::Create();
        IServerTask task;
        task.p()->setIStream(stream);
        // Whether the password travels is decided by the task, not by the session, so one session
        // can be written both ways.
        task.p()->setTransferUserPassword(c.transferPassword);
        session.serialize(&task);
        EXPECT_EQ(hex(stream->buffer(), 0, stream->buffer()->size()), c.bytes);
    }
}

TEST_F(FwSessionTest, RecordRoundTrip)
{
    struct Case {
        const char *name;
        bool transferPassword;
        bool hashed;
        std::string expectedPassword;
    };
    // The hashed flag is written even when the password is withheld, so a reader can see an empty
    // password that is marked as hashed.
    const Case cases[] = {
        {"password transferred", true, false, "pw"},
        {"hashed password transferred", true, true, "pw"},
        {"password withheld keeps the hashed flag", false, true, ""},
        {"plain password withheld", false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwSession source(ctx, 42, "bob", "pw", c.hashed);
        source.setApplicationID("app-1");
        // The last three digits are milliseconds, so a loss of precision to whole seconds would
        // show up.
        source.setOpenTS(IDateTime::fromMsec(1700000000123));
        source.setAutoCommitLocally(true);
        source.setIsOpen(true);

        auto stream = IByteBufferStream::Create();
        IServerTask task;
        task.p()->setIStream(stream);
        // The record does not contain the service context; the session that is read takes it from
        // the task.
        task.p()->setServiceCtx(ctx.get());
        task.p()->setTransferUserPassword(c.transferPassword);
        source.serialize(&task);
        std::shared_ptr<FwSession> read = FwSession::deserialize(&task);
        EXPECT_EQ(stream->available(), 0u);

        EXPECT_EQ(read->sessionId(), 42);
        EXPECT_EQ(read->username(), "bob");
        EXPECT_EQ(read->password(), c.expectedPassword);
        EXPECT_EQ(read->isPasswordHashed(), c.hashed);
        EXPECT_EQ(read->user(), nullptr);
        EXPECT_EQ(read->applicationID(), "app-1");
        EXPECT_EQ(read->openTS(), IDateTime::fromMsec(1700000000123));
        EXPECT_TRUE(read->autoCommit());
        // The open flag is not part of the record.
        EXPECT_FALSE(read->isOpen());
        // Equality of shared pointers compares the addresses, so this requires the very same
        // context and not an equal one.
        EXPECT_EQ(read->sharedServiceCtx(), std::static_pointer_cast<IServiceCtx>(ctx));
    }
}

TEST_F(FwSessionTest, SessionWithoutUserAndOpeningTimeRoundTrips)
{
    FwSession source(ctx, -1, "", "", false);
    auto stream = IByteBufferStream::Create();
    IServerTask task;
    task.p()->setIStream(stream);
    source.serialize(&task);
    // User id 0 in the fifth value.
    std::shared_ptr<IIStream> in = stream;
    // Skips the session id, the user name, the password and the hashed flag.
    for (int i = 0; i < 4; ++i)
        IVariant::deserialize(in);
    EXPECT_EQ(IVariant::deserialize(in), IVariant(0));

    // Rewinds past the five values taken above, because the reader expects the record from its
    // first byte.
    stream->setReadPosition(0);
    std::shared_ptr<FwSession> read = FwSession::deserialize(&task);
    EXPECT_EQ(read->sessionId(), -1);
    EXPECT_EQ(read->user(), nullptr);
    EXPECT_FALSE(read->openTS().isValid());
    // No context was set in this task, so the session is read without one instead of failing.
    EXPECT_EQ(read->serviceCtx(), nullptr);
}

TEST_F(FwSessionTest, RecordNeedsAStream)
{
    FwSession session(ctx, 1, "bob", "pw", false);
    // Gets no stream, and both writing and reading have to throw rather than use a missing one.
    IServerTask task;
    EXPECT_THROW(session.serialize(&task), IException);
    EXPECT_THROW(FwSession::deserialize(&task), IException);
}
