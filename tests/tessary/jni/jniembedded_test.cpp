// The Java bridge in a JVM that this process creates itself
// (JNI_CreateJavaVM): the test builds a small schema with the package P::Q in
// a service context, generates and compiles its Java classes with
// embedded/Embedded.java, hands the context to Java and calls Embedded's
// static methods. Being in one process lets the test change nodes from a
// C++ thread the JVM has never seen, as a server callback or a worker would,
// and free nodes there.
//
// One JVM per process: it is made on first use and lives until the process
// ends, with the service context Java objects point into.
#include "jdktools.h"

#include "tessary/codegen/fwexportjava.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/jni/jnibinding_p.h"

#include "support/schemafixture.h"

#include "cmjni.h"

#include <gtest/gtest.h>

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using jdktools::jdkBin;
using jdktools::runCommand;
using jdktools::shellQuoted;

/// The schema of Embedded.java's comment, built in a fresh service context.
struct PqSchema {
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("JniEmbedded");
    int64_t screenTypeId = 0;
    int64_t screenNameTypeId = 0;

    PqSchema()
    {
        FwPackage *root = ctx->fwRootPackage();
        auto *iClassObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        auto *iAssocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
        auto *p = new FwPackage(ctx.get(), 10, "P", root, false);
        auto *q = new FwPackage(ctx.get(), 11, "Q", p, false);
        auto *screen = new FwClass(ctx.get(), 20, "Screen", false, "", false, q, false);
        auto *panel = new FwClass(ctx.get(), 21, "Panel", false, "", false, q, false);
        new FwGeneralization(ctx.get(), 40, "IClassObject<-Screen", iClassObject, screen, false);
        new FwGeneralization(ctx.get(), 41, "IClassObject<-Panel", iClassObject, panel, false);
        auto *name = new FwField(ctx.get(), 30, "name", IV_STRING, 200, false, screen, false);
        auto *a = new FwAssociation(ctx.get(), 50, "A", false, screen, "Screen", FwMultiplicity(0, 1), false, panel,
                                    "Panels", FwMultiplicity(), false, false, false);
        new FwGeneralization(ctx.get(), 42, "IAssocObject<-A", iAssocObject, a, false);
        root->prepare();
        screenTypeId = screen->typeId();
        screenNameTypeId = name->typeId();
    }
};




/// The process's JVM over the compiled P::Q tree, with the framework
/// library loaded and the context handed to Java as a global reference.
/// Made once; the JVM and the context are never destroyed (a JVM cannot be
/// created again in a process, and its daemon threads may touch the context
/// until the process ends), the temporary directories go at exit.
class EmbeddedJvm {
public:
    static EmbeddedJvm &instance()
    {
        static EmbeddedJvm jvm;
        return jvm;
    }

    bool ok() const { return m_ok; }
    const std::string &log() const { return m_log; }
    JNIEnv *env() const { return m_env; }
    PqSchema &schema() { return *m_schema; }
    jobject ctx() const { return m_ctx; }
    jclass embedded() const { return m_embedded; }

    /// The pending Java exception as text (cleared); empty when none.
    std::string takeException()
    {
        if (!m_env->ExceptionCheck())
            return "";
        jthrowable error = m_env->ExceptionOccurred();
        m_env->ExceptionClear();
        jclass object = m_env->FindClass("java/lang/Object");
        jmethodID toString = m_env->GetMethodID(object, "toString", "()Ljava/lang/String;");
        auto text = static_cast<jstring>(m_env->CallObjectMethod(error, toString));
        std::string out = text ? fromJString(m_env, text) : "exception";
        m_env->DeleteLocalRef(text);
        m_env->DeleteLocalRef(object);
        m_env->DeleteLocalRef(error);
        return out;
    }

private:
    EmbeddedJvm()
    {
        const std::string bin = jdkBin();
        if (bin.empty()) {
            m_log = "no JDK";
            return;
        }
        m_schema = new PqSchema;
        const std::string sources = m_dir.path() + "src/";
        FwExportJava(sources).Export(m_schema->ctx->fwRootPackage());
        const std::string classes = m_dir.path() + "classes";
        fs::create_directories(classes);
        std::string files = shellQuoted(std::string(VK_JNI_EMBEDDED_SOURCE));
        for (const auto &entry : fs::recursive_directory_iterator(sources))
            if (entry.path().extension() == ".java")
                files += " " + shellQuoted(entry.path().string());
        if (runCommand(bin + "javac -encoding UTF-8 -d " + shellQuoted(classes) + " " + files, m_log) != 0)
            return;

        std::string classPath = "-Djava.class.path=" + classes;
        std::string libraryPath = std::string("-Djava.library.path=") + VK_JNI_LIBRARY_DIR;
        JavaVMOption options[] = {{classPath.data(), nullptr}, {libraryPath.data(), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_6;
        args.nOptions = 2;
        args.options = options;
        args.ignoreUnrecognized = JNI_FALSE;
        JavaVM *vm = nullptr;
        void *env = nullptr;
        if (JNI_CreateJavaVM(&vm, &env, &args) != JNI_OK) {
            m_log = "JNI_CreateJavaVM failed";
            return;
        }
        m_env = static_cast<JNIEnv *>(env);
        jclass local = m_env->FindClass("Embedded");
        if (!local) {
            m_log = "class Embedded: " + takeException();
            return;
        }
        m_embedded = static_cast<jclass>(m_env->NewGlobalRef(local));
        m_env->DeleteLocalRef(local);
        m_env->CallStaticVoidMethod(m_embedded, m_env->GetStaticMethodID(m_embedded, "load", "()V"));
        if (const std::string error = takeException(); !error.empty()) {
            m_log = "load: " + error;
            return;
        }
        const JIDTessary &t = jniBridge().tessary;
        jobject ctx = tessaryjni::createJObjectShared<IServiceCtx>(m_env, t.cIServiceCtx, t.mIServiceCtx,
                                                                    m_schema->ctx);
        if (!ctx) {
            m_log = "service context: " + takeException();
            return;
        }
        m_ctx = m_env->NewGlobalRef(ctx);
        m_env->DeleteLocalRef(ctx);
        m_ok = true;
    }

    schemafixture::DataRootScope m_dataRoot;
    vktest::TempDir m_dir;
    PqSchema *m_schema = nullptr; // never freed: Java objects point into it
    std::string m_log;
    JNIEnv *m_env = nullptr;      // the test thread's
    jclass m_embedded = nullptr;  // global reference
    jobject m_ctx = nullptr;      // global reference to the Java IServiceCtx
    bool m_ok = false;
};

class JniEmbeddedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(VK_SANITIZE_BUILD)
        GTEST_SKIP() << "the JVM does not run reliably with the sanitizer runtime";
#endif
        if (jdkBin().empty())
            GTEST_SKIP() << "OpenJDK 17 not found: set JAVA_HOME";
        ASSERT_TRUE(jvm().ok()) << jvm().log();
    }

    static EmbeddedJvm &jvm() { return EmbeddedJvm::instance(); }

    /// Calls the static method `name` of Embedded, which returns a String;
    /// its text, or "exception: " and the exception's text.
    std::string callText(const char *name, const char *signature, jobject argument)
    {
        JNIEnv *env = jvm().env();
        jmethodID method = env->GetStaticMethodID(jvm().embedded(), name, signature);
        if (!method)
            return "exception: " + jvm().takeException();
        auto text = static_cast<jstring>(env->CallStaticObjectMethod(jvm().embedded(), method, argument));
        if (const std::string error = jvm().takeException(); !error.empty())
            return "exception: " + error;
        std::string out = text ? fromJString(env, text) : "null";
        env->DeleteLocalRef(text);
        return out;
    }
};

TEST_F(JniEmbeddedTest, AssociationOfASubPackageHasItsPackagesJavaClasses)
{
    EXPECT_EQ(callText("associationClasses", "(Litessary/IServiceCtx;)Ljava/lang/String;", jvm().ctx()),
              "P.Q.AV_F P.Q.A_F 1 P.Q.A_B 0 P.Q.Panel P.Q.Screen");
}

TEST_F(JniEmbeddedTest, ChangesOnAThreadUnknownToTheJvmReachAJavaModel)
{
    JNIEnv *env = jvm().env();
    jmethodID watch = env->GetStaticMethodID(jvm().embedded(), "watchScreens",
                                             "(Litessary/IServiceCtx;)[Ljava/lang/Object;");
    ASSERT_NE(watch, nullptr) << jvm().takeException();
    auto watched = static_cast<jobjectArray>(env->CallStaticObjectMethod(jvm().embedded(), watch, jvm().ctx()));
    ASSERT_NE(watched, nullptr) << jvm().takeException();
    jobject collection = env->GetObjectArrayElement(watched, 0);
    jobject model = env->GetObjectArrayElement(watched, 1);
    auto *holder = static_cast<std::shared_ptr<FwNode> *>(getJNICppPtr(env, collection));
    ASSERT_TRUE(holder && *holder);
    const std::shared_ptr<FwNode> screens = *holder;
    PqSchema &schema = jvm().schema();

    // The thread is new to the JVM: the model's callbacks attach it.
    jint statusBefore = JNI_OK;
    std::thread worker([&] {
        void *unused = nullptr;
        JavaVM *vm = jniBridge().vm;
        statusBefore = vm->GetEnv(&unused, JNI_VERSION_1_6);
        IClassObjectV collectionView(screens);
        std::shared_ptr<FwNode> first = IClassObject::Create(schema.ctx, schema.screenTypeId);
        IClassObject(first).setValueByTypeId(schema.screenNameTypeId, IVariantEx("one"));
        collectionView.Add(std::make_shared<IClassObject>(first));
        collectionView.Add(std::make_shared<IClassObject>(IClassObject::Create(schema.ctx, schema.screenTypeId)));
        IClassObject(first).setValueByTypeId(schema.screenNameTypeId, IVariantEx("renamed"));
    });
    worker.join();
    EXPECT_EQ(statusBefore, JNI_EDETACHED);

    EXPECT_EQ(callText("events", "(LEmbedded$RecordingModel;)Ljava/lang/String;", model),
              "rowsInserted P.Q.ScreenV 0 0\n"
              "rowsInserted P.Q.ScreenV 1 1\n"
              "dataChanged renamed");
    env->DeleteLocalRef(model);
    env->DeleteLocalRef(collection);
    env->DeleteLocalRef(watched);
}

TEST_F(JniEmbeddedTest, UserDataOfANodeFreedOnAThreadUnknownToTheJvmIsReleased)
{
    // The last share of a node holding a Java datum goes on a C++ thread:
    // the datum's reference is deleted there (the thread attached for it and
    // detached again), so Java can collect the datum.
    JNIEnv *env = jvm().env();
    jmethodID make = env->GetStaticMethodID(jvm().embedded(), "screenWithUserData",
                                            "(Litessary/IServiceCtx;)[Ljava/lang/Object;");
    ASSERT_NE(make, nullptr) << jvm().takeException();
    auto made = static_cast<jobjectArray>(env->CallStaticObjectMethod(jvm().embedded(), make, jvm().ctx()));
    ASSERT_NE(made, nullptr) << jvm().takeException();
    jobject screen = env->GetObjectArrayElement(made, 0);
    jobject reference = env->GetObjectArrayElement(made, 1);
    auto *holder = static_cast<std::shared_ptr<FwNode> *>(getJNICppPtr(env, screen));
    ASSERT_TRUE(holder && *holder);
    std::shared_ptr<FwNode> node = std::move(*holder); // the Java object keeps an empty holder

    jint statusBefore = JNI_OK;
    jint statusAfter = JNI_OK;
    std::thread worker([&] {
        JavaVM *vm = jniBridge().vm;
        void *unused = nullptr;
        statusBefore = vm->GetEnv(&unused, JNI_VERSION_1_6);
        node.reset();
        statusAfter = vm->GetEnv(&unused, JNI_VERSION_1_6);
    });
    worker.join();
    EXPECT_EQ(statusBefore, JNI_EDETACHED);
    EXPECT_EQ(statusAfter, JNI_EDETACHED);
    EXPECT_EQ(callText("collected", "(Ljava/lang/ref/WeakReference;)Ljava/lang/String;", reference), "collected");
    env->DeleteLocalRef(reference);
    env->DeleteLocalRef(screen);
    env->DeleteLocalRef(made);
}

// Node objects that navigators make and the caller drops unclosed are
// released by the cleaner: after 100 000 navigator calls and collections,
// the count of node holders and the shares of the screen's node are back
// where they were.
TEST_F(JniEmbeddedTest, NodeObjectsOfNavigatorsAreReleasedAfterCollection)
{
    JNIEnv *env = jvm().env();
    jclass embedded = jvm().embedded();
    jmethodID make =
        env->GetStaticMethodID(embedded, "screenWithPanel", "(Litessary/IServiceCtx;)[Ljava/lang/Object;");
    jmethodID navigate = env->GetStaticMethodID(embedded, "navigate", "([Ljava/lang/Object;I)I");
    jmethodID collect = env->GetStaticMethodID(embedded, "collect", "()V");
    ASSERT_TRUE(make && navigate && collect) << jvm().takeException();
    auto pair = static_cast<jobjectArray>(env->CallStaticObjectMethod(embedded, make, jvm().ctx()));
    ASSERT_NE(pair, nullptr) << jvm().takeException();
    jobject screen = env->GetObjectArrayElement(pair, 0);
    auto *holder = static_cast<std::shared_ptr<FwNode> *>(getJNICppPtr(env, screen));
    ASSERT_TRUE(holder && *holder);
    const std::weak_ptr<FwNode> screenNode = *holder;

    // Collects until the count of node holders stays the same twice (at
    // most 200 rounds) or drops to `target`; gives the count.
    auto settle = [&](int64_t target) {
        int64_t last = -1;
        for (int round = 0; round < 200; ++round) {
            env->CallStaticVoidMethod(embedded, collect);
            const int64_t now = tessaryjni::liveNodeHolders();
            if (now <= target || now == last)
                return now;
            last = now;
        }
        return tessaryjni::liveNodeHolders();
    };
    const int64_t holdersAtStart = settle(0);
    const long sharesAtStart = screenNode.use_count();

    const jint calls = 100000;
    const jint reached = env->CallStaticIntMethod(embedded, navigate, pair, calls);
    ASSERT_EQ(jvm().takeException(), "");
    EXPECT_EQ(reached, calls);

    // Every dropped node object is released once it is collected.
    int64_t holders = tessaryjni::liveNodeHolders();
    for (int round = 0; round < 500 && (holders > holdersAtStart || screenNode.use_count() > sharesAtStart);
         ++round) {
        env->CallStaticVoidMethod(embedded, collect);
        holders = tessaryjni::liveNodeHolders();
    }
    EXPECT_LE(holders, holdersAtStart);
    EXPECT_EQ(screenNode.use_count(), sharesAtStart);
    env->DeleteLocalRef(screen);
    env->DeleteLocalRef(pair);
}

} // namespace
