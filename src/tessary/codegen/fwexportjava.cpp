/*
 * Writes a schema out as Java source. After checking the whole schema it copies the fixed
 * interface files of four Java packages, then walks the package tree and writes one file per
 * generated class. The generated classes are thin subclasses that reach fields and associations by
 * numeric type id; an association gets a class of its own, one for each direction (_F and _B), and
 * V forms where an end is unbounded. Each export method runs openFile, startClass, the body,
 * endClass and closeFile in that order and shares one stream and indentation, so files are written
 * strictly one after another. Getters in one file call methods of another by name, so the naming
 * rules of the export methods have to change together.
 */
#include "tessary/codegen/fwexportjava.h"

#include "tessary/codegen/fwcodelayout_p.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"

#include "cmcsvalidate.h"
#include "cmfile.h"
#include "cmtext.h"
#include "iexception.h"
#include "ivariant.h"

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

namespace {

const char *const kSource = "src/tessary/fwexportjava";

/// The fixed Java files of one Java package, in copy order.
struct FixedPackage {
    // Used twice by Export: as the directory below javaPath() to copy from and as the directory
    // below the output path to copy to.
    const char *name;
    std::vector<const char *> files;
};

// A name may occur under two packages, as IRoleContext.java does; the copies land in different
// directories and do not clash. The files are copied unchanged, so an entry has to exist under the
// same name in the source directory.
const FixedPackage kFixedPackages[] = {
    {"icommon",
     {"IByteBuffer.java", "IDate.java", "IDateTime.java", "IException.java", "IExceptionType.java",
      "IFileStream.java", "ISortOrder.java", "IStream.java", "ITime.java", "IType.java", "IVariant.java",
      "IVariantV.java"}},
    {"itessary",
     {"IApplication.java", "IServiceCtx.java", "ISession.java", "INode.java", "IClassObject.java",
      "IClassObjectV.java", "IAssocObject.java", "IAssocObjectV.java", "INodeView.java", "IAttrHist.java",
      "IAttrHistList.java", "IConfig.java", "IFetchDirection.java", "IAppliedPermissionsMode.java",
      "IFileInfo.java", "IObject.java", "IScope.java", "IScopeItem.java", "IScopeItemAttr.java", "IScopeV.java",
      "IServerTask.java", "ITerm.java", "IVariantEx.java", "IRoleContext.java", "ILockType.java"}},
    {"ischema",
     {"IAssociation.java", "IClass.java", "IField.java", "IGeneralization.java", "IMultiplicity.java",
      "IPackage.java", "ISchema.java", "ITypeEx.java", "IRole.java", "IUser.java", "IGroup.java",
      "IGroupUser.java", "IGroupGroup.java"}},
    {"ipallwick",
     {"IAttrHistory.java", "INodeActionConsts.java", "INodeViewEntryWidget.java", "INodeViewMask.java",
      "INodeViewMaskWidget.java", "INodeViewModel.java", "INodeViewTable.java", "INodeViewTableWidget.java",
      "INodeViewTree.java", "INodeViewValue.java", "INodeViewWidget.java", "IObjectAction.java",
      "IObjectBrowse.java", "ITableCell.java", "ITableColumn.java", "ITreeColumn.java", "ITreeCell.java",
      "IViewListener.java", "IRoleContext.java"}},
};

/// createDirectory that accepts an existing directory (kind 1, argument 17).
void createDirectoryIfMissing(const std::string &path)
{
    try {
        createDirectory(path);
    } catch (const IException &e) {
        // The test for an empty argument list has to come before front(), which is undefined on an
        // empty list.
        if (e.type() == IEX_FILE && !e.args().empty() && e.args().front().toInt() == 17)
            return;
        // A bare throw passes on the original exception object, so the caller sees its kind and
        // arguments unchanged.
        throw;
    }
}

// Only the limit UINT32_MAX counts as many. Any other limit, 1 or 5 alike, gives false and leads
// to the single-object form of the generated code.
bool isMany(const FwAssociation *assoc, short end)
{
    return assoc->multiplicity(end).maxAssoc() == UINT32_MAX;
}

// An end of an association can also be another association. The export methods use this test to
// choose between the two, since only a class end gets Attach methods and a V getter.
bool isClass(const FwTypeEx *type)
{
    return type->fwType() == IST_CLASS;
}

// Grouping is off because the text becomes a Java literal: 1234567 must not come out with
// separators between its digits.
std::string typeIdText(int64_t typeId)
{
    return LongToStringF(typeId, /*grouped=*/false);
}

// Direction 0 looks from end 0 towards end 1 and gives _F; any other value gives _B. File names,
// class names and casts all take the suffix from here, so they agree.
std::string suffixOf(short direction)
{
    return direction == 0 ? "_F" : "_B";
}

// Takes its argument by value, so a name held by the schema is not altered.
std::string upperFirst(std::string text)
{
    fwcodelayout::toUpperFirst(text);
    return text;
}

/// The Java name of the parent of a type's generalization; for a type
/// without one the built-in class a schema gives such types.
std::string parentJavaName(const FwTypeEx *type, const char *builtIn)
{
    if (const FwTypeEx *parent = type->parentTypeEx())
        return parent->javaQualifiedName();
    return builtIn;
}

/// How a field of one type code is spelt in Java: its type, the conversion
/// of the value its getter reads, and the end of its setter's statement.
struct JavaFieldType {
    std::string type;
    std::string conversion;
    // Closes both the IVariantEx constructor and the setValueByTypeId call around it, hence two
    // parentheses. With ", true));" a setter for the field count ends in "IVariantEx(_count,
    // true));".
    std::string setterEnd;
};

JavaFieldType javaFieldType(uint8_t code)
{
    switch (code) {
    case IV_BOOL:
        return {"boolean", "toBoolean", "));"};
    case IV_STRING:
        return {"String", "toString", "));"};
    case IV_DATE:
        return {"icommon.IDate", "toDate", "));"};
    case IV_TIME:
        return {"icommon.ITime", "toTime", "));"};
    case IV_DATETIME:
        return {"icommon.IDateTime", "toDateTime", "));"};
    case IV_FILEINFO:
        return {"itessary.IFileInfo", "toFileInfo", "));"};
    case IV_BYTEBUFFER:
        return {"icommon.IByteBuffer", "toByteBuffer", "));"};
    case IV_LIST:
        return {"icommon.IVariantV", "toVariantV", "));"};
    case IV_OBJECT:
        return {"itessary.IObject", "toIObject", "));"};
    // Java has no unsigned integer type, so the field is spelt long. The setter passes true as a
    // second constructor argument, where IV_INT64 passes false.
    case IV_UINT:
        return {"long", "toLong", ", true));"};
    default:
        break;
    }
    // The remaining codes (the numbers and characters) take the name the
    // field-type table gives them; checkSchema lets only known codes here.
    const std::string name = CmCSValidate::instance(CmCSValidate::CS_UTF8)->typeStructByType(code)->name;
    return {name, "to" + upperFirst(name), code == IV_INT64 ? ", false));" : "));"};
}

/// Names that Java reserves as type names only: a class or association may
/// not be called so, a field or role may.
bool isRestrictedTypeName(const std::string &name)
{
    // The comparison respects case, so a class named record is refused while Record passes this
    // test.
    static const std::unordered_set<std::string> words = {"var", "yield", "record", "sealed", "permits"};
    return words.count(name) != 0;
}

// The line comes from the caller, so the exception points at the check that failed and not at this
// helper. The offending value is both appended to the message and passed as an argument.
[[noreturn]] void refuse(int line, const std::string &message, const std::string &value)
{
    throw IException(IEX_INTERNAL, kSource, line, "FwExportJava::Export", message + value, {IVariant(value)});
}

// Classes and associations pass typeName as true; packages and fields pass false. A field named
// record is therefore accepted, while a class of that name is refused.
void checkName(const std::string &name, bool typeName)
{
    if (!CmCSValidate::instance(CmCSValidate::CS_UTF8)->isValidName(name) ||
        (typeName && isRestrictedTypeName(name)))
        refuse(__LINE__, "Name is not a valid Java identifier: ", name);
}

void checkTypeId(const FwSchema *element)
{
    const int64_t id = element->typeId();
    // Type ids are written without the suffix L, and Java reads such a literal as an int even
    // where a long is expected. An id of 2147483648 would make the generated file fail to compile,
    // while 2147483647 and -2147483648 are still accepted.
    if (id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "FwExportJava::Export",
                         "Type id " + typeIdText(id) + " of " + element->name() + " does not fit a Java int",
                         {IVariant(element->name()), IVariant(id)});
}

/// The checks of a class or association and its own fields.
void checkType(const FwTypeEx *type)
{
    checkName(type->name(), /*typeName=*/true);
    checkTypeId(type);
    for (const FwField *field : type->fields()) {
        checkName(field->name(), /*typeName=*/false);
        checkTypeId(field);
        const uint8_t code = field->type();
        // Both bounds are included and the test relies on the numeric order of the IV_ constants.
        // A new type code outside this range is refused until the bound is moved, and
        // javaFieldType then needs a spelling for it.
        if (code < IV_SHORT || code > IV_UINT)
            throw IException(IEX_INTERNAL, kSource, __LINE__, "FwExportJava::Export",
                             "Field " + field->name() + " has no Java type for type code " + std::to_string(code),
                             {IVariant(field->name()), IVariant(int(code))});
    }
}

/// Checks everything the run would write as a Java name or number, and that
/// every association reaches a class through end 0 (its file's package),
/// before anything is written.
void checkSchema(const FwPackage *root)
{
    std::vector<const FwPackage *> packages{root};
    // An association may be reached by more than one route; remembering it keeps the check to one
    // pass.
    std::unordered_set<const FwAssociation *> seen;
    while (!packages.empty()) {
        const FwPackage *package = packages.back();
        packages.pop_back();
        // Export puts the files of a container package under "def" and not under the package's own
        // name, so that name is not checked here.
        if (!package->isContainer())
            checkName(package->name(), /*typeName=*/false);
        for (const FwClass *clazz : package->classes()) {
            // This also passes over the associations that start at a built-in class. Export skips
            // the same ones, so the two walks must keep the same condition.
            if (clazz->isBuiltIn())
                continue;
            checkType(clazz);
            std::vector<const FwAssociation *> chain;
            for (const FwAssociation *assoc : clazz->associations())
                if (assoc->endTypeEx(0) == clazz)
                    chain.push_back(assoc);
            while (!chain.empty()) {
                const FwAssociation *assoc = chain.back();
                chain.pop_back();
                // insert reports false for an association already checked. This also ends the loop
                // should associations lead back to one another.
                if (!seen.insert(assoc).second)
                    continue;
                checkType(assoc);
                // Both roles are checked because each can become part of a getter name in
                // exportSubAssocNodeGetter. They are never type names, so the restricted type
                // names do not apply.
                for (short end : {short(0), short(1)}) {
                    if (!CmCSValidate::instance(CmCSValidate::CS_UTF8)->isValidRole(assoc->role(end)))
                        refuse(__LINE__, "Name is not a valid Java identifier: ", assoc->role(end));
                }
                // Associations can hang on associations to any depth. They are followed from here
                // because the loop above starts only with those whose end 0 is the class itself.
                chain.insert(chain.end(), assoc->associations().begin(), assoc->associations().end());
            }
        }
        packages.insert(packages.end(), package->subPackages().begin(), package->subPackages().end());
    }
}

} // namespace

std::string FwExportJava::curr_path;

FwExportJava::FwExportJava(const std::string &outPath) : out_path(outPath)
{
    // The empty test protects back(), which is undefined on an empty string. All later paths are
    // made by plain appending, so out_path has to end in '/'.
    if (out_path.empty() || out_path.back() != '/')
        out_path += '/';
    createDirectoryIfMissing(out_path);
}

FwExportJava::~FwExportJava() = default;

void FwExportJava::Export(FwPackage *root)
{
    // Has to stay first: it throws on the first violation, before any file is copied or written,
    // so a refused schema leaves the output directory as the constructor left it.
    checkSchema(root);

    // The package name is appended directly, so this path has to end in '/'.
    const std::string sourcePath = javaPath();
    for (const FixedPackage &package : kFixedPackages) {
        const std::string from = sourcePath + package.name + "/";
        const std::string to = out_path + package.name + "/";
        createDirectoryIfMissing(to);
        for (const char *file : package.files)
            copyFile(from + file, to + file);
    }

    std::vector<FwPackage *> packages{root};
    // A package's subpackages are pushed only after its own directory has been made, so a parent
    // directory exists before the ones inside it are created.
    while (!packages.empty()) {
        FwPackage *package = packages.back();
        packages.pop_back();

        // Turns the qualified name into a relative directory: "::sales::orders" becomes
        // "/sales/orders", then "sales/orders", and the files go to that directory below out_path.
        // A name without the leading "::" gives the same result.
        std::string dir = package->isContainer() ? std::string("def") : package->qualifiedName();
        replaceAll(dir, "::", "/");
        if (!dir.empty() && dir.front() == '/')
            dir.erase(0, 1);
        // openFile builds its paths from this member, so it has to be set before any export method
        // runs for the package.
        pkg_path = out_path + dir + "/";
        createDirectoryIfMissing(pkg_path);

        for (FwClass *clazz : package->classes()) {
            if (clazz->isBuiltIn())
                continue;
            exportClass(clazz);
            exportClassV(clazz);
            for (FwAssociation *first : clazz->associations()) {
                // Only the class at end 0 writes an association, which places its files in that
                // class's package and keeps the class at the other end from writing them too.
                if (first->endTypeEx(0) != clazz)
                    continue;
                // The association and those hanging on it, depth first.
                std::vector<FwAssociation *> chain{first};
                while (!chain.empty()) {
                    FwAssociation *assoc = chain.back();
                    chain.pop_back();
                    exportAssocClass(assoc);
                    exportAssocClass_FB(assoc, 0);
                    exportAssocClass_FB(assoc, 1);
                    // Both direction-specific V classes extend the plain V class, so it is needed
                    // as soon as either end is many. For an association Places with a single end 0
                    // and an unbounded end 1, the files are Places, Places_F, Places_B, PlacesV
                    // and PlacesV_F, but no PlacesV_B.
                    if (isMany(assoc, 0) || isMany(assoc, 1))
                        exportAssocClassV(assoc);
                    // The forward class stands at end 0 and reaches end 1, so the limit of end 1
                    // decides. exportSubAssocNodeGetter applies the same rule; if the two
                    // differed, a getter would name a class that was not written.
                    if (isMany(assoc, 1))
                        exportAssocClassV_FB(assoc, 0);
                    if (isMany(assoc, 0))
                        exportAssocClassV_FB(assoc, 1);
                    chain.insert(chain.end(), assoc->associations().begin(), assoc->associations().end());
                }
            }
        }
        packages.insert(packages.end(), package->subPackages().begin(), package->subPackages().end());
    }
}

// ---------------------------------------------------------------------------
// Class files

void FwExportJava::exportClass(FwClass *clazz)
{
    static const char *const kFunction = "FwExportJava::exportClass";
    const std::string &x = clazz->name();
    openFile(x, clazz, kFunction);
    // The Java class follows the schema's generalization, so accessors of inherited fields come
    // from the parent's generated class and are not repeated.
    startClass(x, parentJavaName(clazz, "itessary.IClassObject"));
    writeLine("public static final long TYPE_ID = " + typeIdText(clazz->typeId()) + ";");
    // Both factories pass the class's own TYPE_ID and cast the result. In a derived class they
    // hide the parent's factories of the same name, which Java allows because the return type is a
    // subclass of the parent's.
    for (const char *factory : {"CreateRef", "Create"}) {
        writeLine("public static " + x + " " + factory + "(itessary.IServiceCtx servicectx)");
        startBlock();
        writeLine("return (" + x + ")itessary.IClassObject." + factory + "(servicectx, TYPE_ID); ");
        endBlock();
    }
    exportFields(clazz);
    // The two tests are independent, not alternatives: a class associated with itself stands at
    // both ends and needs the getter for each direction.
    for (FwAssociation *assoc : clazz->associations()) {
        if (assoc->endTypeEx(0) == clazz)
            exportSubAssocNodeGetter(assoc, 0);
        if (assoc->endTypeEx(1) == clazz)
            exportSubAssocNodeGetter(assoc, 1);
    }
    writeLine("public " + x + " Clone(itessary.IScope scope)");
    startBlock();
    writeLine("return (" + x + ")super.Clone(scope); ");
    endBlock();
    // The generated method has one parameter and calls the inherited one with two, so it is an
    // overload that fills in the type id, not a recursion.
    writeLine("boolean hasNodePerm(int node_perm)");
    startBlock();
    writeLine("return super.hasNodePerm(TYPE_ID, node_perm);");
    endBlock();
    endClass();
    closeFile(kFunction);
}

// The list class extends IClassObjectV directly even when the class has a parent, so the V classes
// do not mirror the inheritance written by exportClass.
void FwExportJava::exportClassV(FwClass *clazz)
{
    static const char *const kFunction = "FwExportJava::exportClassV";
    const std::string &x = clazz->name();
    const std::string xv = x + "V";
    openFile(xv, clazz, kFunction);
    startClass(xv, "itessary.IClassObjectV");
    writeLine("public static " + xv + " Create(itessary.IServiceCtx servicectx)");
    startBlock();
    // The list class declares no TYPE_ID of its own and borrows that of the element class, so this
    // file compiles only together with the one from exportClass.
    writeLine("return (" + xv + ")itessary.IClassObjectV.Create(servicectx, " + x + ".TYPE_ID);");
    endBlock();
    writeLine("public " + x + " at(long index)");
    startBlock();
    writeLine("return (" + x + ")super.at(index); ");
    endBlock();
    writeLine("public " + x + " Add(" + x + " class_object) throws icommon.IException");
    startBlock();
    writeLine("return (" + x + ")super.Add(class_object);");
    endBlock();
    writeLine("public " + x + " Insert(long index, " + x + " class_object) throws icommon.IException");
    startBlock();
    writeLine("return (" + x + ")super.Insert(index, class_object);");
    endBlock();
    writeLine("public " + xv + " Clone(itessary.IScope scope)");
    startBlock();
    writeLine("return (" + xv + ")super.Clone(scope);");
    endBlock();
    writeLine("boolean hasNodePerm(int node_perm)");
    startBlock();
    writeLine("return super.hasNodePerm(" + x + ".TYPE_ID, node_perm);");
    endBlock();
    endClass();
    closeFile(kFunction);
}

// Writes a getter, a setter and a permission test per field, all addressing the field by type id.
// A boolean field active with id 120 gives getActive(), which returns
// super.valueByTypeId(120).toBoolean(), and setActive(boolean _active). Renaming a field in the
// schema thus changes the Java method names but not the id they use.
void FwExportJava::exportFields(FwTypeEx *type)
{
    for (FwField *field : type->fields()) {
        const std::string &f = field->name();
        std::string n = f;
        toUpperFirst(n);
        const std::string tf = typeIdText(field->typeId());
        const JavaFieldType j = javaFieldType(field->type());

        writeLine("public " + j.type + " get" + n + "()");
        startBlock();
        writeLine("return super.valueByTypeId(" + tf + ")." + j.conversion + "();");
        endBlock();
        writeLine("public void set" + n + "(" + j.type + " _" + f + ")");
        startBlock();
        writeLine("super.setValueByTypeId(" + tf + ", new itessary.IVariantEx(_" + f + j.setterEnd);
        endBlock();
        writeLine("boolean has" + n + "Perm(int field_perm)");
        startBlock();
        writeLine("return super.hasFieldPerm(" + tf + ", field_perm);");
        endBlock();
    }
}

// ---------------------------------------------------------------------------
// Association files

void FwExportJava::exportAssocClass(FwAssociation *assoc)
{
    static const char *const kFunction = "FwExportJava::exportAssocClass";
    openFile(assoc->name(), assoc, kFunction);
    startClass(assoc->name(), parentJavaName(assoc, "itessary.IAssocObject"));
    writeLine("public static final long TYPE_ID = " + typeIdText(assoc->typeId()) + ";");
    exportFields(assoc);
    // This association is end 0 of those hanging on it, hence the fixed position 0.
    for (FwAssociation *sub : assoc->associations())
        exportSubAssocNodeGetter(sub, 0);
    writeLine("boolean hasNodePerm(int node_perm)");
    startBlock();
    writeLine("return super.hasNodePerm(TYPE_ID, node_perm);");
    endBlock();
    endClass();
    closeFile(kFunction);
}

void FwExportJava::exportAssocClass_FB(FwAssociation *assoc, short direction)
{
    static const char *const kFunction = "FwExportJava::exportAssocClass_FB";
    const std::string &a = assoc->name();
    const std::string as = a + suffixOf(direction);
    // The far end is the opposite one: direction 0 gives end 1, direction 1 gives end 0.
    FwTypeEx *far = assoc->endTypeEx(static_cast<short>(1 - direction));
    const std::string qo = far->javaQualifiedName();
    // The getter is named after the far type, not after the role. exportSubAssocNodeGetter writes
    // calls to this name, so both must build it alike.
    const std::string mo = upperFirst(far->name());

    openFile(as, assoc, kFunction);
    // Extending the association's own class gives both directions its field accessors, which are
    // written once there.
    startClass(as, a);
    if (isClass(far)) {
        writeLine("public void Attach(" + qo + " class_object) throws icommon.IException");
        startBlock();
        writeLine("super.Attach(class_object); ");
        endBlock();
        writeLine("public void Attach(" + qo + " class_object, " + a + " assoc_instance) throws icommon.IException");
        startBlock();
        writeLine("super.Attach(class_object, assoc_instance); ");
        endBlock();
        writeLine("public " + qo + " get" + mo + "()");
        startBlock();
        writeLine("return (" + qo + ")super.classObject();");
        endBlock();
    } else {
        // When the far end is itself an association, its generated _F class is returned, reached
        // through mainReferencer(), and no Attach methods are written.
        writeLine("public " + qo + "_F get" + mo + "()");
        startBlock();
        writeLine("return (" + qo + "_F)super.classObject().mainReferencer();");
        endBlock();
    }
    writeLine("public " + as + " Clone(itessary.IScope scope)");
    startBlock();
    writeLine("return (" + as + ")super.Clone(scope);");
    endBlock();
    endClass();
    closeFile(kFunction);
}

void FwExportJava::exportAssocClassV(FwAssociation *assoc)
{
    static const char *const kFunction = "FwExportJava::exportAssocClassV";
    const std::string &a = assoc->name();
    openFile(a + "V", assoc, kFunction);
    startClass(a + "V", "itessary.IAssocObjectV");
    // The return type narrows again in the _F and _B classes below this one, which Java permits
    // because Places_F is a subclass of Places.
    writeLine("public " + a + " at(long index)");
    startBlock();
    writeLine("return (" + a + ")super.at(index);");
    endBlock();
    writeLine("boolean hasNodePerm(int node_perm)");
    startBlock();
    writeLine("return super.hasNodePerm(" + a + ".TYPE_ID, node_perm);");
    endBlock();
    endClass();
    closeFile(kFunction);
}

void FwExportJava::exportAssocClassV_FB(FwAssociation *assoc, short direction)
{
    static const char *const kFunction = "FwExportJava::exportAssocClassV_FB";
    const std::string &a = assoc->name();
    const std::string as = a + suffixOf(direction);
    const std::string avs = a + "V" + suffixOf(direction);
    FwTypeEx *far = assoc->endTypeEx(static_cast<short>(1 - direction));
    const std::string qo = far->javaQualifiedName();
    const std::string mo = upperFirst(far->name());

    openFile(avs, assoc, kFunction);
    // The base class comes from exportAssocClassV. Export writes it whenever either end is many,
    // which covers every case in which this method is called.
    startClass(avs, a + "V");
    writeLine("public " + as + " at(long index)");
    startBlock();
    writeLine("return (" + as + ")super.at(index);");
    endBlock();
    // Only a class has a list class that classObjectV() can be cast to here. For a far association
    // nothing but at() and Clone is written, so exportSubAssocNodeGetter must not refer to a V
    // getter then.
    if (isClass(far)) {
        writeLine("public " + as + " Attach(" + qo + " class_object) throws icommon.IException");
        startBlock();
        writeLine("return (" + as + ")super.Attach(class_object); ");
        endBlock();
        writeLine("public " + as + " AttachAt(long index, " + qo + " class_object) throws icommon.IException");
        startBlock();
        writeLine("return (" + as + ")super.AttachAt(index, class_object); ");
        endBlock();
        writeLine("public " + qo + "V get" + mo + "V()");
        startBlock();
        writeLine("return (" + qo + "V)super.classObjectV();");
        endBlock();
    }
    writeLine("public " + avs + " Clone(itessary.IScope scope)");
    startBlock();
    writeLine("return (" + avs + ")super.Clone(scope);");
    endBlock();
    endClass();
    closeFile(kFunction);
}

// Writes the way from a type at end `position` to the other end: a getter for the association,
// then a shortcut to the far object. With position 0, id 42, an unbounded end 1, role orders and
// far class sales.Order, sales.Places gives getOrdersAssocV(), which returns a sales.PlacesV_F,
// and getOrdersV(), which returns getOrdersAssocV().getOrderV().
void FwExportJava::exportSubAssocNodeGetter(FwAssociation *assoc, short position)
{
    const short o = static_cast<short>(1 - position);
    const bool many = isMany(assoc, o);
    FwTypeEx *far = assoc->endTypeEx(o);
    const bool farClass = isClass(far);
    const std::string d = suffixOf(position);
    const std::string qb = assoc->javaQualifiedName();
    const std::string tb = typeIdText(assoc->typeId());
    // The role of the far end names both getters, so two associations to the same class stay apart
    // by their roles.
    const std::string ro = upperFirst(assoc->role(o));
    const std::string mo = upperFirst(far->name());
    const std::string qo = far->javaQualifiedName();
    const std::string result = many ? qb + "V" + d : qb + d;
    const std::string e = position == 0 ? "0" : "1";

    writeLine("public " + result + " get" + ro + (many ? "AssocV()" : "Assoc()"));
    startBlock();
    // The cast to short is needed in the Java text, since a method call does not narrow an int
    // literal by itself.
    writeLine("return (" + result + ")super.subAssocNodeByTypeId(" + tb + ", (short)" + e + ");");
    endBlock();
    // exportAssocClassV_FB writes no V getter for a far association, so a shortcut calling one
    // would not compile.
    if (many && !farClass)
        return;
    if (many)
        writeLine("public " + qo + "V get" + ro + "V()");
    else
        writeLine("public " + qo + (farClass ? "" : "_F") + " get" + ro + "()");
    startBlock();
    // These calls have to match the getter names written by exportAssocClassV_FB and
    // exportAssocClass_FB, which also use the far type's name.
    if (many)
        writeLine("return get" + ro + "AssocV().get" + mo + "V();");
    else
        writeLine("return get" + ro + "Assoc().get" + mo + "();");
    endBlock();
}

// ---------------------------------------------------------------------------
// Frame and layout

std::string FwExportJava::getPackageStatement(FwTypeEx *type) const
{
    const std::string name = type->javaQualifiedName();
    // Drops the last part of the qualified name: "sales.orders.Invoice" gives "package
    // sales.orders;". The name needs at least one dot.
    return "package " + name.substr(0, name.rfind('.')) + ";";
}

void FwExportJava::openFile(const std::string &name, FwTypeEx *type, const char *function)
{
    // Kept in a member because closeFile names the path in its own error message.
    file_path = pkg_path + name + ".java";
    // Mode "w" empties an existing file, so a repeated run replaces earlier output.
    out_file = fopen_port(file_path, "w");
    if (!out_file)
        throw IException(IEX_INTERNAL, kSource, __LINE__, function, "Cannot create file " + file_path);
    writeComment();
    // Java accepts only comments before the package statement, so it follows the banner and
    // precedes the class.
    writeLine(getPackageStatement(type));
}

void FwExportJava::closeFile(const char *function)
{
    // The error flag has to be read before fclose, after which the stream may not be used.
    // Buffered text may reach the disk only during fclose, so a full disk can show up there alone;
    // both results are therefore tested.
    const bool writeFailed = std::ferror(out_file) != 0;
    const bool closeFailed = std::fclose(out_file) != 0;
    // The stream and indentation are reset before the throw, so even after a failed write the
    // object holds no closed stream and the next file starts at the left margin.
    out_file = nullptr;
    indent = 0;
    if (writeFailed || closeFailed)
        throw IException(IEX_INTERNAL, kSource, __LINE__, function, "Cannot write file " + file_path);
}

void FwExportJava::writeLine(const std::string &text, bool extraStep)
{
    fwcodelayout::writeLine(out_file, indent, indent_step, text, extraStep);
}

void FwExportJava::writeSpace()
{
    fwcodelayout::writeSpace(out_file, indent);
}

void FwExportJava::startBlock()
{
    fwcodelayout::startBlock(out_file, indent, indent_step);
}

void FwExportJava::endBlock()
{
    fwcodelayout::endBlock(out_file, indent, indent_step);
}

// Opens the class block that endClass closes; the body written between them has to balance its own
// startBlock and endBlock calls. An empty base leaves out the extends clause.
void FwExportJava::startClass(const std::string &name, const std::string &base)
{
    writeLine("public class " + name + (base.empty() ? "" : " extends " + base));
    startBlock();
}

void FwExportJava::endClass()
{
    endBlock();
}

void FwExportJava::writeComment()
{
    fwcodelayout::write(out_file, fwcodelayout::kBanner);
}

void FwExportJava::toUpperFirst(std::string &text)
{
    fwcodelayout::toUpperFirst(text);
}
