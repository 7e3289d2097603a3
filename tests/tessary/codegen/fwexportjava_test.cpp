#include "tessary/codegen/fwexportjava.h"

#include "support/schemafixture.h"
#include "support/testsupport.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/runtime/fwservicectx.h"

#include "cmfile.h"
#include "iexception.h"
#include "ivariant.h"
#include "../buildpaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// The schema of the Java generator tests, built in code:
///
///   "/" (-1)                  container with the built-in classes
///     Media (-20)   <- IClassObject; title (string), size (64-bit),
///                      flags (unsigned 32-bit), shown (bool)
///     Image (-21)   <- Media; width (int)
///     Tag (-22)     <- IClassObject; label (string)
///     a (-11)
///       b (-12)                (package a::b)
///         Clip (-23) <- Media; one field of every field type 1-17
///   associations (ends: type "role" multiplicity)
///     Media_Tag (-30)  Media "media" 0..* - Tag "tags" 0..*
///     Image_Tag (-31)  Image "cover" 0..1 - Tag "badge" 0..1
///     Clip_Clip (-32)  Clip "before" 0..1 - Clip "after" 0..* (recursive)
///     Tag_Media (-33)  Tag "owner" 0..* - Media "primary" 0..1
///     Rating (-34)     Media_Tag "placement" 0..* - Tag "rating" 0..1
///                      (an association on an association); stars (short)
///   every association <- IAssocObject
///
/// So there is one association of each multiplicity pair: many-many
/// (Media_Tag), single-single (Image_Tag), single-many (Clip_Clip) and
/// many-single (Tag_Media, Rating).
struct JavaSchema {
    int nextGeneralizationId = -70; // ids of the generalization links, counting down
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("JavaCodegenTest");
    FwPackage *root = ctx->fwRootPackage();
    FwClass *iClassObject = dynamic_cast<FwClass *>(root->findClassById(-2));
    FwClass *iAssocObject = dynamic_cast<FwClass *>(root->findClassById(-3));

    FwPackage *a = new FwPackage(ctx.get(), -11, "a", root, false);
    FwPackage *b = new FwPackage(ctx.get(), -12, "b", a, false);

    FwClass *media = makeClass(-20, "Media", root, iClassObject);
    FwClass *image = makeClass(-21, "Image", root, media);
    FwClass *tag = makeClass(-22, "Tag", root, iClassObject);
    FwClass *clip = makeClass(-23, "Clip", b, media);

    FwField *title = field(-40, "title", IV_STRING, media);
    FwField *size = field(-41, "size", IV_INT64, media);
    FwField *flags = field(-42, "flags", IV_UINT, media);
    FwField *shown = field(-43, "shown", IV_BOOL, media);
    FwField *width = field(-44, "width", IV_INT, image);
    FwField *label = field(-45, "label", IV_STRING, tag);
    // Clip: one field per field type, in type order.
    std::vector<FwField *> clipFields = {
        field(-50, "count16", IV_SHORT, clip),     field(-51, "count", IV_INT, clip),
        field(-52, "total", IV_INT64, clip),       field(-53, "ratio", IV_FLOAT, clip),
        field(-54, "weight", IV_DOUBLE, clip),     field(-55, "active", IV_BOOL, clip),
        field(-56, "initial", IV_CHAR, clip),      field(-57, "symbol", IV_CHARSTR, clip),
        field(-58, "caption", IV_STRING, clip),    field(-59, "day", IV_DATE, clip),
        field(-60, "clock", IV_TIME, clip),        field(-61, "stamp", IV_DATETIME, clip),
        field(-62, "attachment", IV_FILEINFO, clip), field(-63, "data", IV_BYTEBUFFER, clip),
        field(-64, "values", IV_LIST, clip),       field(-65, "ref", IV_OBJECT, clip),
        field(-66, "_mask", IV_UINT, clip),
    };

    FwAssociation *mediaTag = makeAssociation(-30, "Media_Tag", media, "media", many(), tag, "tags", many());
    FwAssociation *imageTag = makeAssociation(-31, "Image_Tag", image, "cover", single(), tag, "badge", single());
    FwAssociation *clipClip = makeAssociation(-32, "Clip_Clip", clip, "before", single(), clip, "after", many());
    FwAssociation *tagMedia = makeAssociation(-33, "Tag_Media", tag, "owner", many(), media, "primary", single());
    FwAssociation *rating = makeAssociation(-34, "Rating", mediaTag, "placement", many(), tag, "rating", single());
    FwField *stars = field(-67, "stars", IV_SHORT, rating);

    JavaSchema() { root->prepare(); }

    static FwMultiplicity single() { return FwMultiplicity(0, 1); }
    static FwMultiplicity many() { return FwMultiplicity(); }

    FwClass *makeClass(int id, const char *className, FwPackage *package, FwClass *parent)
    {
        auto *clazz = new FwClass(ctx.get(), id, className, false, "", false, package, false);
        new FwGeneralization(ctx.get(), nextGeneralizationId--, "", parent, clazz, false);
        return clazz;
    }

    FwField *field(int id, const char *fieldName, uint8_t type, FwTypeEx *owner)
    {
        return new FwField(ctx.get(), id, fieldName, type, 0, false, owner, false);
    }

    FwAssociation *makeAssociation(int id, const char *assocName, FwTypeEx *end0, const char *role0,
                                   const FwMultiplicity &multiplicity0, FwClass *end1, const char *role1,
                                   const FwMultiplicity &multiplicity1)
    {
        auto *assoc = new FwAssociation(ctx.get(), id, assocName, false, end0, role0, multiplicity0, false,
                                        end1, role1, multiplicity1, false, false, false);
        new FwGeneralization(ctx.get(), nextGeneralizationId--, "", iAssocObject, assoc, false);
        return assoc;
    }
};

/// The fixed Java files by package directory, in copy order.
const std::map<std::string, std::vector<std::string>> &fixedFiles()
{
    static const std::map<std::string, std::vector<std::string>> files = {
        {"icommon",
         {"IByteBuffer.java", "IDate.java", "IDateTime.java", "IException.java", "IExceptionType.java",
          "IFileStream.java", "ISortOrder.java", "IStream.java", "ITime.java", "IType.java", "IVariant.java",
          "IVariantV.java"}},
        {"itessary",
         {"IApplication.java", "IServiceCtx.java", "ISession.java", "INode.java", "IClassObject.java",
          "IClassObjectV.java", "IAssocObject.java", "IAssocObjectV.java", "INodeView.java", "IAttrHist.java",
          "IAttrHistList.java", "IConfig.java", "IFetchDirection.java", "IAppliedPermissionsMode.java",
          "IFileInfo.java", "IObject.java", "IScope.java", "IScopeItem.java", "IScopeItemAttr.java",
          "IScopeV.java", "IServerTask.java", "ITerm.java", "IVariantEx.java", "IRoleContext.java",
          "ILockType.java"}},
        {"ischema",
         {"IAssociation.java", "IClass.java", "IField.java", "IGeneralization.java", "IMultiplicity.java",
          "IPackage.java", "ISchema.java", "ITypeEx.java", "IRole.java", "IUser.java", "IGroup.java",
          "IGroupUser.java", "IGroupGroup.java"}},
        {"ipallwick",
         {"IAttrHistory.java", "INodeActionConsts.java", "INodeViewEntryWidget.java", "INodeViewMask.java",
          "INodeViewMaskWidget.java", "INodeViewModel.java", "INodeViewTable.java",
          "INodeViewTableWidget.java", "INodeViewTree.java", "INodeViewValue.java", "INodeViewWidget.java",
          "IObjectAction.java", "IObjectBrowse.java", "ITableCell.java", "ITableColumn.java",
          "ITreeColumn.java", "ITreeCell.java", "IViewListener.java", "IRoleContext.java"}},
    };
    return files;
}

std::string readText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Every file below `dir` with its content, by path relative to `dir`.
std::map<std::string, std::string> readTree(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = readText(entry.path().string());
    return files;
}

std::set<std::string> readDirs(const std::string &dir)
{
    std::set<std::string> dirs;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.is_directory())
            dirs.insert(fs::relative(entry.path(), dir).string());
    return dirs;
}

/// The paths of the fixed files as they lie below an output directory.
std::set<std::string> fixedPaths()
{
    std::set<std::string> paths;
    for (const auto &[package, files] : fixedFiles())
        for (const std::string &file : files)
            paths.insert(package + "/" + file);
    return paths;
}

/// The lines of a text split at each line break (a text ending without one
/// keeps its last line).
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// Runs a shell command; its exit status, with its output in `output`.
int runCommand(const std::string &command, std::string &output)
{
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The javac of OpenJDK 17: under JAVA_HOME, else where Debian puts it;
/// empty when neither exists.
std::string findJavac()
{
    std::vector<std::string> candidates;
    if (const char *home = std::getenv("JAVA_HOME"); home && *home)
        candidates.push_back(std::string(home) + "/bin/javac");
    candidates.push_back("/usr/lib/jvm/java-17-openjdk-amd64/bin/javac");
    for (const std::string &candidate : candidates)
        if (fs::exists(candidate))
            return candidate;
    return "";
}

class FwExportJavaTest : public ::testing::Test {
protected:
    schemafixture::TempDir temp;
    JavaSchema schema;
    /// The output directory, ending in '/'.
    std::string out = temp.path() + "out/";

    void exportSchema() { FwExportJava(out).Export(schema.root); }
    std::string generated(const std::string &file) const { return readText(out + file); }
};

/// The generated files of JavaSchema, relative to the output directory.
const std::set<std::string> kGenerated = {
    "def/Media.java",          "def/MediaV.java",        "def/Image.java",          "def/ImageV.java",
    "def/Tag.java",            "def/TagV.java",          "a/b/Clip.java",           "a/b/ClipV.java",
    "def/Media_Tag.java",      "def/Media_Tag_F.java",   "def/Media_Tag_B.java",    "def/Media_TagV.java",
    "def/Media_TagV_F.java",   "def/Media_TagV_B.java",  "def/Rating.java",         "def/Rating_F.java",
    "def/Rating_B.java",       "def/RatingV.java",       "def/RatingV_B.java",      "def/Image_Tag.java",
    "def/Image_Tag_F.java",    "def/Image_Tag_B.java",   "def/Tag_Media.java",      "def/Tag_Media_F.java",
    "def/Tag_Media_B.java",    "def/Tag_MediaV.java",    "def/Tag_MediaV_B.java",   "a/b/Clip_Clip.java",
    "a/b/Clip_Clip_F.java",    "a/b/Clip_Clip_B.java",   "a/b/Clip_ClipV.java",     "a/b/Clip_ClipV_F.java",
};

} // namespace

TEST_F(FwExportJavaTest, WritesFixedFilesAndOneFilePerTypeInPackageDirectories)
{
    exportSchema();

    std::set<std::string> expected = fixedPaths();
    expected.insert(kGenerated.begin(), kGenerated.end());
    const std::map<std::string, std::string> files = readTree(out);
    std::set<std::string> written;
    for (const auto &[path, text] : files)
        written.insert(path);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(readDirs(out), (std::set<std::string>{"icommon", "itessary", "ischema", "ipallwick", "def", "a", "a/b"}));

    for (const std::string &path : fixedPaths())
        EXPECT_EQ(files.at(path), readText(javaPath() + path)) << path;
    // Every generated file opens with the banner, one empty line and its
    // package line, and ends with "}" without a line break.
    for (const std::string &path : kGenerated) {
        SCOPED_TRACE(path);
        const std::string &text = files.at(path);
        const std::string package = path.rfind("a/b/", 0) == 0 ? "a.b" : "def";
        EXPECT_EQ(text.rfind("//////", 0), 0u);
        EXPECT_NE(text.find("//////\n\npackage " + package + ";\npublic class "), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 2), "\n}");
    }
}

TEST_F(FwExportJavaTest, GoldenFiles)
{
    // Each golden file was read line by line against the layout that
    // FwExportJava documents for its kind of file: a root-package class with
    // fields of the three integer spellings and navigators seen from end 1
    // (Tag_Media) and end 0 (Media_Tag) (Media); its vector; a class in a::b
    // derived from a class of another package, with every field type and
    // both navigator groups of a recursive association (Clip); an
    // association carrying the navigators of the association on it
    // (Media_Tag); a backward direction whose far end is an association
    // (Rating_B); a forward direction vector (Media_TagV_F).
    exportSchema();
    const std::string golden = std::string(buildpaths::sourceDir()) + "/tests/tessary/codegen/golden/java/";
    for (const char *path : {"def/Media.java", "def/MediaV.java", "a/b/Clip.java", "def/Media_Tag.java",
                             "def/Rating_B.java", "def/Media_TagV_F.java"}) {
        SCOPED_TRACE(path);
        const std::string expected = readText(golden + fs::path(path).filename().string());
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(generated(path), expected);
    }
}

TEST_F(FwExportJavaTest, ClassFileLineLayout)
{
    exportSchema();
    const std::string text = generated("def/Media.java");
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_GE(lines.size(), 11u);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 11);
    EXPECT_EQ(head, (std::vector<std::string>{
                        std::string(78, '/'), "//", "// AUTO-GENERATED FILE, PLEASE DO NOT EDIT.",
                        "// This file was generated by VELKARIS Basic.", "//", std::string(78, '/'), "",
                        "package def;", "public class Media extends itessary.IClassObject", "{",
                        "   public static final long TYPE_ID = " + std::to_string(schema.media->typeId()) + ";"}));
    EXPECT_EQ(lines.back(), "}");
    EXPECT_NE(text.back(), '\n');
}

TEST_F(FwExportJavaTest, FieldAccessorsUseTheJavaSpellingOfEachTypeCode)
{
    exportSchema();
    const std::string clip = generated("a/b/Clip.java");
    struct Case {
        const char *javaType;
        const char *conversion;
        const char *setterEnd;
    };
    // In the order of JavaSchema::clipFields (type codes 1 to 17).
    const Case cases[] = {
        {"short", "toShort", "));"},
        {"int", "toInt", "));"},
        {"long", "toLong", ", false));"},
        {"float", "toFloat", "));"},
        {"double", "toDouble", "));"},
        {"boolean", "toBoolean", "));"},
        {"char", "toChar", "));"},
        {"char", "toChar", "));"},
        {"String", "toString", "));"},
        {"icommon.IDate", "toDate", "));"},
        {"icommon.ITime", "toTime", "));"},
        {"icommon.IDateTime", "toDateTime", "));"},
        {"itessary.IFileInfo", "toFileInfo", "));"},
        {"icommon.IByteBuffer", "toByteBuffer", "));"},
        {"icommon.IVariantV", "toVariantV", "));"},
        {"itessary.IObject", "toIObject", "));"},
        {"long", "toLong", ", true));"},
    };
    ASSERT_EQ(std::size(cases), schema.clipFields.size());
    for (size_t i = 0; i < schema.clipFields.size(); ++i) {
        const Case &c = cases[i];
        const std::string &name = schema.clipFields[i]->name();
        SCOPED_TRACE(name);
        std::string upper = name;
        if (std::isalpha(static_cast<unsigned char>(upper[0])))
            upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        const std::string id = std::to_string(schema.clipFields[i]->typeId());
        const std::string expected = "\n   public " + std::string(c.javaType) + " get" + upper +
                                     "()\n   {\n      return super.valueByTypeId(" + id + ")." + c.conversion +
                                     "();\n   }\n   public void set" + upper + "(" + c.javaType + " _" + name +
                                     ")\n   {\n      super.setValueByTypeId(" + id + ", new itessary.IVariantEx(_" +
                                     name + c.setterEnd + "\n   }\n   boolean has" + upper +
                                     "Perm(int field_perm)\n   {\n      return super.hasFieldPerm(" + id +
                                     ", field_perm);\n   }";
        EXPECT_NE(clip.find(expected), std::string::npos);
    }
}

TEST_F(FwExportJavaTest, EmptyRootPackageGetsTheFixedFilesAndAnEmptyDef)
{
    schemafixture::TempDir dir;
    schemafixture::DataRootScope dataRoot;
    auto ctx = schemafixture::makeServiceCtx("JavaCodegenEmpty");
    ctx->fwRootPackage()->prepare();

    FwExportJava(dir.path()).Export(ctx->fwRootPackage());
    std::set<std::string> written;
    for (const auto &[path, text] : readTree(dir.path()))
        written.insert(path);
    EXPECT_EQ(written, fixedPaths());
    EXPECT_EQ(written.size(), 69u);
    EXPECT_EQ(readDirs(dir.path()), (std::set<std::string>{"icommon", "itessary", "ischema", "ipallwick", "def"}));
}

TEST_F(FwExportJavaTest, BuiltInClassesAndAssociationsFromThemGetNoFile)
{
    schemafixture::TempDir dir;
    schemafixture::DataRootScope dataRoot;
    auto ctx = schemafixture::makeServiceCtx("JavaCodegenBuiltIn");
    FwPackage *root = ctx->fwRootPackage();
    auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
    auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
    auto *plain = new FwClass(ctx.get(), -20, "Plain", false, "", false, root, false);
    new FwGeneralization(ctx.get(), -21, "", classObject, plain, false);
    auto *fromBuiltIn = new FwAssociation(ctx.get(), -22, "Any_Plain", false, classObject, "any",
                                          FwMultiplicity(), false, plain, "plain", FwMultiplicity(0, 1), false,
                                          false, false);
    new FwGeneralization(ctx.get(), -23, "", assocObject, fromBuiltIn, false);
    root->prepare();

    FwExportJava(dir.path()).Export(root);
    std::set<std::string> generatedFiles;
    for (const auto &[path, text] : readTree(dir.path()))
        if (!fixedPaths().count(path))
            generatedFiles.insert(path);
    EXPECT_EQ(generatedFiles, (std::set<std::string>{"def/Plain.java", "def/PlainV.java"}));
}

TEST_F(FwExportJavaTest, RunningTwiceRewritesGeneratedFilesAndLeavesOthers)
{
    FwExportJava generator(out);
    generator.Export(schema.root);
    const std::map<std::string, std::string> first = readTree(out);
    // A generated file left longer than its text, a fixed file changed and
    // a file of the user's beside them.
    std::ofstream(out + "def/Media.java") << std::string(100000, 'x');
    std::ofstream(out + "itessary/INode.java") << "changed";
    std::ofstream(out + "def/Notes.txt") << "mine";

    generator.Export(schema.root);
    std::map<std::string, std::string> second = readTree(out);
    EXPECT_EQ(second.at("def/Notes.txt"), "mine");
    second.erase("def/Notes.txt");
    EXPECT_EQ(second, first);

    // A new generator on the same directory given without the final '/'.
    FwExportJava(temp.path() + "out").Export(schema.root);
    second = readTree(out);
    second.erase("def/Notes.txt");
    EXPECT_EQ(second, first);
}

TEST_F(FwExportJavaTest, FileThatCannotBeCreatedOrWrittenEndsTheRun)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing: no file to fail writes";
    struct Case {
        const char *label;
        const char *path;       // where the run fails
        bool directory;         // a directory stands there, else a link to /dev/full
        const char *message;
        const char *function;
        const char *kept;       // written before the failure
        const char *notWritten; // the walk's next file
    };
    const Case cases[] = {
        {"class file cannot be created", "def/Media.java", true, "Cannot create file ",
         "FwExportJava::exportClass", "ipallwick/IRoleContext.java", "def/MediaV.java"},
        {"vector file cannot be written", "def/MediaV.java", false, "Cannot write file ",
         "FwExportJava::exportClassV", "def/Media.java", "def/Media_Tag.java"},
        {"association file cannot be created", "def/Media_Tag.java", true, "Cannot create file ",
         "FwExportJava::exportAssocClass", "def/MediaV.java", "def/Media_Tag_F.java"},
        {"direction file cannot be written", "def/Media_Tag_B.java", false, "Cannot write file ",
         "FwExportJava::exportAssocClass_FB", "def/Media_Tag_F.java", "def/Media_TagV.java"},
        {"vector file of an association cannot be written", "def/Media_TagV.java", false, "Cannot write file ",
         "FwExportJava::exportAssocClassV", "def/Media_Tag_B.java", "def/Media_TagV_F.java"},
        {"direction vector file cannot be created", "def/Media_TagV_F.java", true, "Cannot create file ",
         "FwExportJava::exportAssocClassV_FB", "def/Media_TagV.java", "def/Media_TagV_B.java"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(out);
        fs::create_directories(fs::path(out + c.path).parent_path());
        if (c.directory)
            fs::create_directories(out + c.path);
        else
            fs::create_symlink("/dev/full", out + c.path);
        const IException e = vktest::thrown([&] { exportSchema(); });
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), c.message + out + c.path);
        EXPECT_EQ(e.function(), c.function);
        EXPECT_TRUE(e.args().empty());
        EXPECT_TRUE(fs::is_regular_file(out + c.kept));
        EXPECT_FALSE(fs::exists(out + c.notWritten));
    }
}

TEST_F(FwExportJavaTest, RefusesNamesJavaCannotUseBeforeWritingAnything)
{
    struct Case {
        const char *label;
        std::function<void(JavaSchema &)> change;
        const char *message;
    };
    const Case cases[] = {
        {"class named by a Java keyword", [](JavaSchema &s) { s.tag->setName("native"); },
         "Name is not a valid Java identifier: native"},
        {"class named by a word Java keeps for types", [](JavaSchema &s) { s.clip->setName("record"); },
         "Name is not a valid Java identifier: record"},
        {"association with a blank", [](JavaSchema &s) { s.imageTag->setName("my rating"); },
         "Name is not a valid Java identifier: my rating"},
        {"association reached only through another", [](JavaSchema &s) { s.rating->setName("var"); },
         "Name is not a valid Java identifier: var"},
        {"field named by a Java keyword", [](JavaSchema &s) { s.width->setName("synchronized"); },
         "Name is not a valid Java identifier: synchronized"},
        {"field of an association with a leading digit", [](JavaSchema &s) { s.stars->setName("5stars"); },
         "Name is not a valid Java identifier: 5stars"},
        {"role that is a literal", [](JavaSchema &s) { s.imageTag->setRole(1, "null"); },
         "Name is not a valid Java identifier: null"},
        {"package named by a Java keyword", [](JavaSchema &s) { s.b->setName("package"); },
         "Name is not a valid Java identifier: package"},
        {"type id beyond a Java int", [](JavaSchema &s) { s.image->setTypeId(INT64_C(1) << 31); },
         "Type id 2147483648 of Image does not fit a Java int"},
        {"field type id below a Java int", [](JavaSchema &s) { s.label->setTypeId(INT64_MIN); },
         "Type id -9223372036854775808 of label does not fit a Java int"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        JavaSchema fresh;
        c.change(fresh);
        fs::remove_all(out);
        const IException e = vktest::thrown([&] { FwExportJava(out).Export(fresh.root); });
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.function(), "FwExportJava::Export");
        EXPECT_TRUE(fs::is_empty(out));
    }
}

TEST_F(FwExportJavaTest, MissingParentDirectoryFailsInConstruction)
{
    const IException e = vktest::thrown([&] { FwExportJava(temp.path() + "missing/out/"); });
    EXPECT_EQ(e.type(), IEX_FILE);
    EXPECT_FALSE(fs::exists(temp.path() + "missing"));
}

TEST_F(FwExportJavaTest, JavacCompilesTheFixedFilesAndTheGeneratedTree)
{
    const std::string javac = findJavac();
    if (javac.empty())
        GTEST_SKIP() << "javac of OpenJDK 17 not found (set JAVA_HOME); the Java sources are not compiled";
    exportSchema();

    struct Case {
        const char *label;
        std::string dir; // every .java file below it is compiled
    };
    const Case cases[] = {
        {"fixed files as staged", javaPath()},
        {"fixed files and generated tree", out},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string sources;
        for (const auto &entry : fs::recursive_directory_iterator(c.dir))
            if (entry.path().extension() == ".java")
                sources += " '" + entry.path().string() + "'";
        const std::string classes = temp.path() + "classes-" + std::to_string(&c - cases);
        fs::create_directories(classes);
        const std::string command = javac + " -Xlint:all -Werror -d '" + classes + "'" + sources;
        std::string output;
        EXPECT_EQ(runCommand(command, output), 0) << output;
        EXPECT_TRUE(fs::exists(classes + "/itessary/IVariantEx.class"));
    }
}
