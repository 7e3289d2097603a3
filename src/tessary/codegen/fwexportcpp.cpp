/*
 * Turns a schema tree into C++ headers: typed wrappers that forward to the generic object
 * interfaces by numeric type id. Export checks the names, copies the SDK headers, then walks the
 * packages and writes a header for each class that is not built in and for the associations that
 * start from it. The module methods open a file, write includes and declarations, then the
 * classes, and close it. They share pkg_path, out_file and indent, so a file must be open before
 * any write, and start and end calls must pair up.
 */
#include "tessary/codegen/fwexportcpp.h"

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

#include <cctype>
#include <cstdint>
#include <unordered_set>

namespace {

const char *const kSource = "src/tessary/fwexportcpp";

/// The public SDK headers copied into the root of the output, in copy order.
const char *const kSdkHeaders[] = {"idefs.h",     "icommon.h",   "ischema.h", "itessary.h",
                                   "ipallwick.h", "imsoffice.h", "ilogger.h"};

/// The parts of a package's qualified name; none for the root package.
std::vector<std::string> packageParts(const IPackage *package)
{
    std::vector<std::string> parts = splitString(package->qualifiedName(), "::", -1);
    // A qualified name that begins with the separator splits into an empty first part: "::a::b"
    // gives "", "a", "b", and dropping the first leaves a and b. Directories, namespaces and
    // include paths are all built from these parts, so they agree with one another.
    if (!parts.empty() && parts.front().empty())
        parts.erase(parts.begin());
    return parts;
}

/// createDirectory that accepts an existing directory (kind 1, argument 17).
void createDirectoryIfMissing(const std::string &path)
{
    try {
        createDirectory(path);
    } catch (const IException &e) {
        // Only this one failure means success here; every other exception goes on to the caller. A
        // second run into the same output directory depends on it.
        if (e.type() == IEX_FILE && !e.args().empty() && e.args().front().toInt() == 17)
            return;
        throw;
    }
}

bool isMany(const FwAssociation *assoc, short end)
{
    // Only the largest 32-bit value counts as many. A finite maximum such as 5 is handled like 1
    // and gets the single-object getters, not the "V" ones.
    return assoc->multiplicity(end).maxAssoc() == UINT32_MAX;
}

std::string typeIdText(int64_t typeId)
{
    // The digits go into the generated code as a literal, so they must carry no group separators:
    // 1234567, not 1,234,567.
    return LongToStringF(typeId, /*grouped=*/false);
}

/// The type id as an include guard holds it: "_" and the magnitude for a
/// negative id, so that the guard is one identifier.
std::string guardNumber(int64_t typeId)
{
    if (typeId >= 0)
        return typeIdText(typeId);
    // The subtraction is done on unsigned values, where wrapping is defined. For -5 it gives 5,
    // hence "_5", and it also works for the smallest int64_t, whose magnitude does not fit into
    // int64_t.
    return "_" + std::to_string(0 - static_cast<uint64_t>(typeId));
}

/// The parent class of a type's generalization; for a type without one the
/// built-in class a schema gives such types (IClassObject for a class,
/// IAssocObject for an association).
FwClass *parentClass(const FwTypeEx *type, int builtInId)
{
    // The cast also yields null when the parent is not an FwClass, and such a type then gets the
    // built-in class like one without a parent.
    if (auto *parent = dynamic_cast<FwClass *>(type->parentTypeEx()))
        return parent;
    IPackage *package = type->ownerPackage();
    return package ? dynamic_cast<FwClass *>(package->rootPackage()->findClassById(builtInId)) : nullptr;
}

std::string suffixOf(short direction)
{
    // The direction is the end one starts from: "_F" leads from end 0 to end 1, "_B" from end 1 to
    // end 0. The direction classes and the getters that return them both take the suffix from
    // here, so their names match.
    return direction == 0 ? "_F" : "_B";
}

/// Refuses a name that generated code could not use as an identifier.
void checkName(const FwSchema *element)
{
    if (CmCSValidate::instance(CmCSValidate::CS_UTF8)->isValidName(element->name()))
        return;
    throw IException(IEX_INTERNAL, kSource, __LINE__, "FwExportCpp::Export",
                     "Name is not a valid C++ identifier: " + element->name(), {IVariant(element->name())});
}

/// Checks every name the run would write as an identifier, and that every
/// association reaches a class through end 0 (its header's package), before
/// anything is written.
void checkSchema(const FwPackage *root)
{
    // The walk uses its own stack instead of recursion. It follows the same package and
    // association lists as Export, but takes the associations of a class whichever end the class
    // is on.
    std::vector<const FwPackage *> packages{root};
    std::unordered_set<const FwAssociation *> seen;
    while (!packages.empty()) {
        const FwPackage *package = packages.back();
        packages.pop_back();
        // A container package gets neither a directory nor a namespace, so its name never reaches
        // the output and needs no check.
        if (!package->isContainer())
            checkName(package);
        for (const FwClass *clazz : package->classes()) {
            if (clazz->isBuiltIn())
                continue;
            checkName(clazz);
            std::vector<const FwAssociation *> chain(clazz->associations().begin(),
                                                     clazz->associations().end());
            while (!chain.empty()) {
                const FwAssociation *assoc = chain.back();
                chain.pop_back();
                // An association can be met from the classes at both of its ends. The set makes
                // sure it is checked once and that its own associations are followed once.
                if (!seen.insert(assoc).second)
                    continue;
                checkName(assoc);
                // The association's header takes its namespaces and its relative include paths
                // from this package, so neither could be written without one.
                if (!assoc->ownerPackage())
                    throw IException(IEX_INTERNAL, kSource, __LINE__, "FwExportCpp::Export",
                                     "Association " + assoc->name() + " reaches no class at end 0",
                                     {IVariant(assoc->name())});
                chain.insert(chain.end(), assoc->associations().begin(), assoc->associations().end());
            }
        }
        packages.insert(packages.end(), package->subPackages().begin(), package->subPackages().end());
    }
}

} // namespace

std::string FwExportCpp::curr_path;

FwExportCpp::FwExportCpp(const std::string &outPath) : out_path(outPath)
{
    // Later paths are made by plain concatenation, as in out_path + header, and therefore rely on
    // the closing slash.
    if (out_path.empty() || out_path.back() != '/')
        out_path += '/';
    createDirectoryIfMissing(out_path);
}

FwExportCpp::~FwExportCpp() = default;

void FwExportCpp::Export(FwPackage *root)
{
    checkSchema(root);

    // The headers go to the root of the output because getIncludeStatement points there for the
    // built-in base classes, which it finds in itessary.h.
    const std::string sdkPath = includePath();
    for (const char *header : kSdkHeaders)
        copyFile(sdkPath + header, out_path + header);

    std::vector<FwPackage *> packages{root};
    while (!packages.empty()) {
        FwPackage *package = packages.back();
        packages.pop_back();

        // pkg_path is set anew for each package and read by both module methods, so it has to be
        // right before the first class is exported. For a container package it stays the output
        // root.
        pkg_path = out_path;
        if (!package->isContainer()) {
            for (const std::string &part : packageParts(package))
                pkg_path += part + "/";
            // A package's sub-packages are pushed only after the package itself has been handled,
            // so the parent directory exists before a child directory is created in it.
            createDirectoryIfMissing(pkg_path);
        }

        for (FwClass *clazz : package->classes()) {
            if (clazz->isBuiltIn())
                continue;
            exportClassModule(clazz);
            for (FwAssociation *first : clazz->associations()) {
                // The class at end 1 lists the association too. Writing it only from end 0
                // produces the header once and puts it into the directory of the end 0 class.
                if (first->endTypeEx(0) != clazz)
                    continue;
                // The association and those hanging on it, depth first.
                std::vector<FwAssociation *> chain{first};
                while (!chain.empty()) {
                    FwAssociation *assoc = chain.back();
                    chain.pop_back();
                    exportAssocModule(assoc);
                    chain.insert(chain.end(), assoc->associations().begin(), assoc->associations().end());
                }
            }
        }
        packages.insert(packages.end(), package->subPackages().begin(), package->subPackages().end());
    }
}

// ---------------------------------------------------------------------------
// Class headers

void FwExportCpp::exportClassModule(FwClass *clazz)
{
    openFile(pkg_path + clazz->name() + ".h", "FwExportCpp::exportClassModule");
    // The guard uses the type id instead of the name, so classes of the same name in two packages
    // do not shut each other out. Type id 1000 gives CLASS1000_INCLUDED and -5 gives
    // CLASS_5_INCLUDED.
    const std::string guard = "CLASS" + guardNumber(clazz->typeId()) + "_INCLUDED";

    writeComment();
    writeLine("#ifndef " + guard);
    writeLine("#define " + guard);
    writeLine(getIncludeStatement(parentClass(clazz, -2), clazz));
    writeLine("");
    for (FwAssociation *assoc : clazz->associations()) {
        writeLine(getIncludeStatement(assoc, clazz));
        FwTypeEx *end0 = assoc->endTypeEx(0);
        // When end 0 is itself an association, the getter written for this class returns that
        // association's _F class, which is defined in its own header. With many at end 0 no such
        // getter is written, so the include is not needed. Classes at the ends are only declared,
        // in the next loop.
        if (end0 != clazz && end0->fwType() == IST_ASSOCIATION && !isMany(assoc, 0))
            writeLine(getIncludeStatement(end0, clazz));
    }
    for (FwAssociation *assoc : clazz->associations()) {
        FwTypeEx *end1 = assoc->endTypeEx(1);
        if (end1 != clazz)
            writeLine("class " + end1->name() + (isMany(assoc, 1) ? "V" : "") + ";");
        FwTypeEx *end0 = assoc->endTypeEx(0);
        if (end0 != clazz && end0->fwType() == IST_CLASS)
            writeLine("class " + end0->name() + (isMany(assoc, 0) ? "V" : "") + ";");
    }
    // The template lines use std::enable_if and std::is_base_of. Like all includes this one must
    // stand before the namespaces open, or the included declarations would land inside the
    // package's namespace.
    writeLine("#include <type_traits>");
    startNameSpaces(clazz->ownerPackage());
    exportClass(clazz);
    // The V class has to follow the class itself, because its member bodies use the TYPE_ID
    // defined there.
    exportClassV(clazz);
    endNameSpaces(clazz->ownerPackage());
    writeLine("#endif");
    closeFile();
}

void FwExportCpp::exportClass(FwClass *clazz)
{
    const std::string &x = clazz->name();
    const FwClass *parent = parentClass(clazz, -2);
    const std::string p = parent ? parent->name() : "IClassObject";
    // The base clause needs the qualified name, as the parent may belong to another package. The
    // constructor's initializer can use the plain name, because a class sees the name of its base
    // from inside.
    const std::string qp = parent ? parent->qualifiedName() : "IClassObject";

    writeLine("// Class " + x);
    startClass(x, qp);
    writeVisibility("public:");
    writeLine(x + "(std::shared_ptr<FwNode> class_object$) : " + p + "(class_object$)");
    startBlock();
    endBlock();
    writeLine("static const int64_t TYPE_ID = " + typeIdText(clazz->typeId()) + ";");
    // CreateRef and Create differ only in the IClassObject function they forward to. TYPE_ID is
    // looked up in this class, so a caller who names a derived T changes the wrapper that comes
    // back, not the type id that is passed on.
    for (const char *factory : {"CreateRef", "Create"}) {
        writeLine(templateLine(x));
        writeLine(std::string("static std::shared_ptr<T> ") + factory + "(std::shared_ptr<IServiceCtx> servicectx)");
        startBlock();
        writeLine(std::string("auto tmp = IClassObject::") + factory + "(servicectx, TYPE_ID);");
        writeLine("return std::make_shared<T>(tmp);");
        endBlock();
    }
    writeLine(templateLine(x));
    writeLine("bool instanceOf() const");
    startBlock();
    writeLine("return IClassObject::instanceOf(T::TYPE_ID);");
    endBlock();

    exportFields(clazz);
    // The two tests are independent on purpose: a class associated with itself sits on both ends
    // and needs a getter for each direction, one with position 0 and one with position 1.
    for (FwAssociation *assoc : clazz->associations()) {
        if (assoc->endTypeEx(0) == clazz)
            exportSubAssocNodeGetter(assoc, 0);
        if (assoc->endTypeEx(1) == clazz)
            exportSubAssocNodeGetter(assoc, 1);
    }

    writeLine(templateLine(x));
    // The generated test accepts a null object when its class has exactly this type id; in the
    // other cases instanceOf decides. The template line written just before declares the T that is
    // returned.
    writeFromFwNode("T", "IClassObject", "class_object", "",
                    "(class_object->isNull() && class_object->clazz()->typeId() == " + x +
                        "::TYPE_ID) || class_object->instanceOf(" + x + "::TYPE_ID)");
    writeLine(templateLine(x));
    writeClone("T");
    writeHasNodePerm("TYPE_ID");
    endClass();
}

void FwExportCpp::exportClassV(FwClass *clazz)
{
    const std::string &x = clazz->name();
    const std::string xv = x + "V";

    writeLine("// Class " + xv);
    startClass(xv, "IClassObjectV");
    writeVisibility("public:");
    writeLine(xv + "(std::shared_ptr<FwNode> class_objectv$) : IClassObjectV(class_objectv$)");
    startBlock();
    endBlock();
    writeLine("static std::shared_ptr<" + xv + "> Create(std::shared_ptr<IServiceCtx> servicectx)");
    startBlock();
    writeLine("auto tmp = IClassObjectV::Create(servicectx, " + x + "::TYPE_ID);");
    writeLine("return std::make_shared<" + xv + ">(tmp);");
    endBlock();
    // at, Add and Insert let the caller choose the wrapper T of the element, restricted to the
    // element class and classes derived from it. The work is done by the IClassObjectV function of
    // the same name, whose result is wrapped again.
    writeLine(templateLine(x));
    writeLine("std::shared_ptr<T> at(size_t index) const");
    startBlock();
    writeLine("auto tmp = IClassObjectV::at(index);");
    writeLine("return std::make_shared<T>(tmp);");
    endBlock();
    writeLine(templateLine(x));
    writeLine("std::shared_ptr<T> Add(std::shared_ptr<" + x + "> class_object)");
    startBlock();
    writeLine("auto tmp = IClassObjectV::Add(class_object);");
    writeLine("return std::make_shared<T>(tmp);");
    endBlock();
    writeLine(templateLine(x));
    writeLine("std::shared_ptr<T> Insert(size_t index, std::shared_ptr<" + x + "> class_object)");
    startBlock();
    writeLine("auto tmp = IClassObjectV::Insert(index, class_object);");
    writeLine("return std::make_shared<T>(tmp);");
    endBlock();
    // The extra first line fetches the class once for the condition after it. Unlike the single
    // object's test, this one compares the type id exactly and does not ask instanceOf.
    writeFromFwNode(xv, "IClassObjectV", "class_objectv", "IClass * clazz = class_objectv->clazz();",
                    "clazz->typeId() == " + x + "::TYPE_ID");
    writeLine(templateLine(xv));
    writeClone("T");
    // The V class defines no TYPE_ID of its own, so the element class's id is named in full. The
    // single class can write TYPE_ID alone.
    writeHasNodePerm(x + "::TYPE_ID");
    endClass();
}

// ---------------------------------------------------------------------------
// Field accessors

void FwExportCpp::exportFields(FwTypeEx *type)
{
    // The accessors reach a field by its type id, not its name. An IV_INT64 field "orderNo" with
    // type id 12 gives int64_t getOrderNo() calling valueByTypeId(12), then setOrderNo and
    // hasOrderNoPerm with the same number. If the schema's ids change, the headers must be
    // generated again.
    for (const FwField *field : type->fields()) {
        const std::string &name = field->name();
        std::string upper = name;
        toUpperFirst(upper);
        const std::string cType = getStrType(static_cast<char>(field->type()));
        const std::string fid = typeIdText(field->typeId());

        writeLine(cType + " " + "get" + upper + "() const");
        startBlock();
        writeLine("return IObject::valueByTypeId(" + fid + ");");
        endBlock();
        // Leaving the loop body here also omits the has...Perm method, so such a field gets its
        // getter alone.
        if (field->id() == -5) // "scopeID" is read-only
            continue;
        writeLine("void set" + upper + "(" + cType + " " + "_" + name + ")");
        startBlock();
        writeLine("IObject::setValueByTypeId(" + fid + ", " + "_" + name + ");");
        endBlock();
        writeLine("bool has" + upper + "Perm(IFieldPerm field_perm) const");
        startBlock();
        writeLine("return IObject::hasFieldPerm(" + fid + ", field_perm);");
        endBlock();
    }
}

// One spelling serves as the getter's return type and as the setter's parameter type, so a change
// to an entry alters both.
std::string FwExportCpp::getStrType(char type) const
{
    // A type code above 127 is negative where char is signed: 200 arrives as -56. The cast turns
    // it back into 200, so that it can match a case label or a table entry.
    const auto code = static_cast<uint8_t>(type);
    switch (code) {
    case IV_INT64:
        return "int64_t";
    case IV_CHARSTR:
    case IV_STRING:
        return "const std::string&";
    case IV_DATE:
        return "IDate";
    case IV_TIME:
        return "ITime";
    case IV_DATETIME:
        return "IDateTime";
    case IV_FILEINFO:
        return "std::shared_ptr<IFileInfo>";
    case IV_BYTEBUFFER:
        return "std::shared_ptr<IByteBuffer>";
    default:
        break;
    }
    // The field-type table has no entry for the wider integer kinds; the
    // value type itself takes and gives every kind.
    const CmTypeStruct *entry = CmCSValidate::instance(CmCSValidate::CS_UTF8)->typeStructByType(code);
    return entry && entry->name[0] ? entry->name : "IVariantEx";
}

// ---------------------------------------------------------------------------
// Association headers

void FwExportCpp::exportAssocModule(FwAssociation *assoc)
{
    // pkg_path still belongs to the class from which Export reached this association. Include
    // paths are computed from the association's ownerPackage, so both must mean the same directory
    // for them to resolve.
    openFile(pkg_path + assoc->name() + ".h", "FwExportCpp::exportAssocModule");
    const std::string guard = "ASSOCIATION" + guardNumber(assoc->typeId()) + "_INCLUDED";
    FwTypeEx *end0 = assoc->endTypeEx(0);
    FwTypeEx *end1 = assoc->endTypeEx(1);
    const bool many0 = isMany(assoc, 0);
    const bool many1 = isMany(assoc, 1);

    writeComment();
    writeLine("#ifndef " + guard);
    writeLine("#define " + guard);
    writeLine(getIncludeStatement(parentClass(assoc, -3), assoc));
    for (FwAssociation *sub : assoc->associations())
        writeLine(getIncludeStatement(sub, assoc));

    writeLine("// Forward declarations");
    // The end classes are declared, not included: a class header already includes the headers of
    // its associations, and including back would make a circle. They are declared inside their own
    // namespaces, since the code below refers to them by qualified name.
    startNameSpaces(end0->ownerPackage());
    if (end0->fwType() == IST_CLASS) {
        writeLine("class " + end0->name() + ";");
        if (many0)
            writeLine("class " + end0->name() + "V;");
    } else {
        // The getter that leads back to an association returns its _F class, so that name is
        // declared in place of the plain one.
        writeLine("class " + end0->name() + "_F;");
        if (many0)
            writeLine("class " + end0->name() + "V_F;");
    }
    endNameSpaces(end0->ownerPackage());
    startNameSpaces(end1->ownerPackage());
    writeLine("class " + end1->name() + ";");
    if (many1)
        writeLine("class " + end1->name() + "V;");
    endNameSpaces(end1->ownerPackage());
    for (FwAssociation *sub : assoc->associations())
        writeLine("class " + sub->endTypeEx(1)->name() + (isMany(sub, 1) ? "V" : "") + ";");

    startNameSpaces(assoc->ownerPackage());
    // The order follows the inheritance: the plain class is the base of its _F and _B classes, and
    // the V class is the base of V_F and V_B.
    exportAssocClass(assoc);
    exportAssocClass_FB(assoc, 0);
    exportAssocClass_FB(assoc, 1);
    if (many0 || many1)
        exportAssocClassV(assoc);
    // A V direction class exists only where its direction leads to a many end. With at most one
    // object at end 0 and no limit at end 1, an association A yields A, A_F, A_B, AV and AV_F, but
    // no AV_B. exportSubAssocNodeGetter forms its return types by the same rule.
    if (many1)
        exportAssocClassV_FB(assoc, 0);
    if (many0)
        exportAssocClassV_FB(assoc, 1);
    endNameSpaces(assoc->ownerPackage());
    writeLine("#endif");
    closeFile();
}

void FwExportCpp::exportAssocClass(FwAssociation *assoc)
{
    const std::string &a = assoc->name();
    const FwClass *parent = parentClass(assoc, -3);
    const std::string p = parent ? parent->name() : "IAssocObject";
    const std::string qp = parent ? parent->qualifiedName() : "IAssocObject";

    writeLine("// Class " + a);
    startClass(a, qp);
    writeVisibility("public:");
    writeLine(a + "(std::shared_ptr<FwNode> assoc_object$) : " + p + "(assoc_object$)");
    startBlock();
    endBlock();
    writeLine("static const int64_t TYPE_ID = " + typeIdText(assoc->typeId()) + ";");
    exportFields(assoc);
    // The association is end 0 of those hanging on it, so position 0 is the only one to write.
    for (FwAssociation *sub : assoc->associations())
        exportSubAssocNodeGetter(sub, 0);
    writeHasNodePerm("TYPE_ID");
    endClass();
}

void FwExportCpp::exportAssocClassV(FwAssociation *assoc)
{
    const std::string &a = assoc->name();
    const std::string av = a + "V";

    writeLine("// Class " + av);
    startClass(av, "IAssocObjectV");
    writeVisibility("public:");
    writeLine(av + "(std::shared_ptr<FwNode> assoc_objectv$) : IAssocObjectV(assoc_objectv$)");
    startBlock();
    endBlock();
    writeLine("std::shared_ptr<" + a + "> at(size_t index) const");
    startBlock();
    writeLine("return std::make_shared<" + a + ">(IAssocObjectV::at(index));");
    endBlock();
    writeHasNodePerm(a + "::TYPE_ID");
    endClass();
}

// ---------------------------------------------------------------------------
// Direction classes and navigators

void FwExportCpp::exportAssocClass_FB(FwAssociation *assoc, short direction)
{
    const std::string &a = assoc->name();
    const short target = static_cast<short>((direction + 1) % 2);
    const FwTypeEx *to = assoc->endTypeEx(target);
    const std::string c1 = a + suffixOf(direction);
    const std::string qo = to->qualifiedName();
    std::string co = to->name();
    toUpperFirst(co);

    writeLine("// Class " + c1);
    startClass(c1, a);
    writeVisibility("public:");
    // Inheriting the constructor lets the getters build the direction class straight from a node
    // with make_shared.
    writeLine("using " + a + "::" + a + ";");
    if (to->fwType() == IST_CLASS) {
        writeLine("void Attach(std::shared_ptr<" + qo + "> class_object, std::shared_ptr<" + a +
                  "> assoc_instance = nullptr)");
        startBlock();
        // In this header the class is only declared, so the compiler does not know its base and
        // would refuse an ordinary conversion. The reinterpreting cast compiles, but it requires
        // the IClassObject part to lie at the start of the object.
        writeLine("IAssocObject::Attach(std::reinterpret_pointer_cast<IClassObject>(class_object), assoc_instance);");
        endBlock();
        // As a template, the getter is compiled where it is called, and there the caller can have
        // the full class header included. The declaration above is enough until then.
        writeLine(templateLine(qo));
        writeLine("std::shared_ptr<T> get" + co + "() const");
        startBlock();
        writeLine("return std::make_shared<T>(IAssocObject::classObject());", true);
        endBlock();
    } else {
        writeLine("std::shared_ptr<" + qo + "_F" + "> get" + co + "() const");
        startBlock();
        // For a target that is an association, the generated code asks the class object for its
        // mainReferencer and wraps that in the target's _F class. No Attach is written for such an
        // end.
        writeLine("return std::make_shared<" + qo + "_F" +
                      ">(IClassObject::fromFwNode(IAssocObject::classObject())->mainReferencer());",
                  true);
        endBlock();
    }
    writeFromFwNode(c1, "IAssocObject", "assoc_object", "", "assoc_object->association()->typeId() == TYPE_ID");
    writeClone(c1);
    endClass();
}

void FwExportCpp::exportAssocClassV_FB(FwAssociation *assoc, short direction)
{
    const std::string &a = assoc->name();
    const short target = static_cast<short>((direction + 1) % 2);
    const FwTypeEx *to = assoc->endTypeEx(target);
    const std::string s = a + suffixOf(direction);
    const std::string cv = a + "V" + suffixOf(direction);
    const std::string qo = to->qualifiedName();
    std::string co = to->name();
    toUpperFirst(co);

    writeLine("// Class " + cv);
    startClass(cv, a + "V");
    writeVisibility("public:");
    writeLine("using " + a + "V" + "::" + a + "V" + ";");
    // This at hides the one inherited from the V class, so that an element comes back as the
    // direction class with its navigation methods.
    writeLine("std::shared_ptr<" + s + "> at(size_t index) const");
    startBlock();
    writeLine("return std::make_shared<" + s + ">(IAssocObjectV::at(index));");
    endBlock();
    if (to->fwType() == IST_CLASS) {
        writeLine("std::shared_ptr<" + s + "> Attach(std::shared_ptr<" + qo + "> class_object)");
        startBlock();
        writeLine("return std::make_shared<" + s +
                  ">(IAssocObjectV::Attach(std::reinterpret_pointer_cast<IClassObject>(class_object)));");
        endBlock();
        writeLine("std::shared_ptr<" + s + "> AttachAt(size_t index, std::shared_ptr<" + qo + "> class_object)");
        startBlock();
        writeLine("return std::make_shared<" + s +
                  ">(IAssocObjectV::AttachAt(index, std::reinterpret_pointer_cast<IClassObject>(class_object)));");
        endBlock();
        // The default names the type by its qualified name: the plain name
        // is not visible from the namespace of another package.
        writeLine("template<typename T = " + qo + "V" + ">");
        writeLine("std::shared_ptr<" + qo + "V" + "> get" + co + "V" + "() const");
        startBlock();
        writeLine("return std::make_shared<" + qo + "V" + ">(IAssocObjectV::classObjectV());");
        endBlock();
    }
    // The V classes do not derive from the plain association class, so its TYPE_ID must be
    // qualified here, whereas the _F and _B classes inherit it.
    writeFromFwNode(cv, "IAssocObjectV", "assoc_objectv", "",
                    "assoc_objectv->association()->typeId() == " + a + "::TYPE_ID");
    writeClone(cv);
    endClass();
}

void FwExportCpp::exportSubAssocNodeGetter(FwAssociation *assoc, short position)
{
    // position is the end the owning class sits on; the getter leads to the other. Take
    // association Line from Order (end 0) to Item (end 1, many) with role "items" at end 1. Order
    // gets getItemsAssocV(), which returns LineV_F, and getItemsV(), which calls
    // getItemsAssocV()->getItemV().
    const short other = static_cast<short>(1 - position);
    const FwTypeEx *to = assoc->endTypeEx(other);
    const bool many = isMany(assoc, other);
    const std::string d = assoc->qualifiedName() + (many ? "V" : "") + suffixOf(position);
    const std::string qo = to->qualifiedName();
    std::string co = to->name();
    toUpperFirst(co);
    std::string uo = assoc->role(other);
    toUpperFirst(uo);

    writeLine("std::shared_ptr<" + d + "> get" + uo + "Assoc" + (many ? "V" : "") + "() const");
    startBlock();
    writeLine("auto tmp = IObject::subAssocNodeByTypeId(" + typeIdText(assoc->typeId()) + ", " +
              std::to_string(position) + ");");
    writeLine("return std::make_shared<" + d + ">(tmp);");
    endBlock();

    // Besides the association getter there is a shortcut to the far object, except for a many end
    // that is an association: its V direction class has no getter the shortcut could call.
    const bool toClass = to->fwType() == IST_CLASS;
    if (!many && toClass) {
        writeLine(templateLine(qo));
        writeLine("std::shared_ptr<T> get" + uo + "() const");
        startBlock();
        // The getter's template argument is read correctly only if the association's direction
        // class is already defined, which is why the including header brings in the association
        // headers first.
        writeLine("return get" + uo + "Assoc" + "()->get" + co + "<T>();");
        endBlock();
    } else if (!many) {
        writeLine("std::shared_ptr<" + qo + "_F" + "> get" + uo + "() const");
        startBlock();
        writeLine("return get" + uo + "Assoc" + "()->get" + co + "();");
        endBlock();
    } else if (toClass) {
        writeLine("template<typename T = " + qo + ">"); // qualified, as above
        writeLine("std::shared_ptr<" + qo + "V" + "> get" + uo + "V" + "() const");
        startBlock();
        writeLine("return get" + uo + "AssocV" + "()->get" + co + "V" + "();");
        endBlock();
    }
}

// ---------------------------------------------------------------------------
// Members that every kind of generated class shares

void FwExportCpp::writeFromFwNode(const std::string &result, const std::string &facade,
                                  const std::string &variable, const std::string &firstLine,
                                  const std::string &condition)
{
    // The generated function checks the facade object before the condition uses it, and returns
    // nullptr both for a node the facade rejects and for one of another type. On success the
    // original node is wrapped, not the facade object. With "T" as result, the caller must have
    // written the template line just before.
    writeLine("static std::shared_ptr<" + result + "> fromFwNode(std::shared_ptr<FwNode> fwnode)");
    startBlock();
    writeLine("auto " + variable + " = " + facade + "::fromFwNode(fwnode);");
    writeLine("if (" + variable + ")");
    startBlock();
    if (!firstLine.empty())
        writeLine(firstLine);
    writeLine("if (" + condition + ")");
    writeLine("return std::make_shared<" + result + ">(fwnode);", true);
    writeLine("else");
    writeLine("return nullptr;", true);
    endBlock();
    writeLine("else");
    writeLine("return nullptr;", true);
    endBlock();
}

void FwExportCpp::writeClone(const std::string &result)
{
    // The parameter list is the same for all classes; only the wrapper differs. A result of "T"
    // needs a template line directly before this call, while a concrete class name needs none.
    writeLine("std::shared_ptr<" + result + "> clone(std::shared_ptr<IScope> scope = nullptr)");
    startBlock();
    writeLine("auto tmp = INode::clone(scope);");
    writeLine("return std::make_shared<" + result + ">(tmp);");
    endBlock();
}

void FwExportCpp::writeHasNodePerm(const std::string &typeId)
{
    writeLine("bool hasNodePerm(INodePerm node_perm) const");
    startBlock();
    writeLine("return INode::hasNodePerm(" + typeId + ", node_perm);");
    endBlock();
}

// ---------------------------------------------------------------------------
// Layout

std::string FwExportCpp::getIncludeStatement(FwTypeEx *target, FwTypeEx *from) const
{
    const std::vector<std::string> fromParts = packageParts(from->ownerPackage());
    const std::vector<std::string> targetParts = packageParts(target->ownerPackage());
    // The path climbs out of the packages the two do not share and then descends to the target.
    // From a::b to class D in a::c one part is common, which gives "../c/D.h"; within the same
    // package it is just "D.h".
    size_t common = 0;
    while (common < fromParts.size() && common < targetParts.size() && fromParts[common] == targetParts[common])
        ++common;

    std::string line = "#include \"";
    for (size_t i = common; i < fromParts.size(); ++i)
        line += "../";
    for (size_t i = common; i < targetParts.size(); ++i)
        line += targetParts[i] + "/";
    // The built-in classes with ids -2 and -3 have no generated header; both are declared in the
    // copied itessary.h.
    line += (target->id() == -2 || target->id() == -3) ? "itessary" : target->name();
    return line + ".h\"";
}

void FwExportCpp::startNameSpaces(IPackage *package)
{
    if (!package || package->isContainer())
        return;
    // Each part opens its own block and so raises the indentation one step. For a::b two blocks
    // are open afterwards, and endNameSpaces must be called with the same package to close exactly
    // two.
    for (const std::string &part : packageParts(package)) {
        writeLine("namespace " + part);
        startBlock();
    }
}

void FwExportCpp::endNameSpaces(IPackage *package)
{
    if (!package || package->isContainer())
        return;
    for (size_t i = packageParts(package).size(); i > 0; --i)
        endBlock();
}

void FwExportCpp::openFile(const std::string &path, const char *function)
{
    // Mode "w" empties an existing file, so a header from an earlier run is replaced in full.
    // There is one out_file for all write methods, so the previous file must be closed before the
    // next is opened.
    out_file = fopen_port(path, "w");
    if (!out_file)
        throw IException(IEX_INTERNAL, kSource, __LINE__, function, "Cannot open file " + path);
}

void FwExportCpp::closeFile()
{
    std::fclose(out_file);
    out_file = nullptr;
}

void FwExportCpp::write(const std::string &text)
{
    // Write errors of the stream are not reported (the file is generated
    // output that the next run replaces).
    fwcodelayout::write(out_file, text);
}

void FwExportCpp::writeLine(const std::string &text, bool extraStep)
{
    // extraStep indents this one line further and leaves indent unchanged; it serves single
    // statements under an if or else without braces.
    fwcodelayout::writeLine(out_file, indent, indent_step, text, extraStep);
}

void FwExportCpp::writeSpace()
{
    fwcodelayout::writeSpace(out_file, indent);
}

void FwExportCpp::startBlock()
{
    fwcodelayout::startBlock(out_file, indent, indent_step);
}

void FwExportCpp::endBlock()
{
    fwcodelayout::endBlock(out_file, indent, indent_step);
}

void FwExportCpp::startClass(const std::string &name, const std::string &base)
{
    writeLine("class " + name + (base.empty() ? "" : " : public " + base));
    startBlock();
}

void FwExportCpp::endClass()
{
    endBlock();
    // A line is never ended by the method that writes it, so the semicolon lands directly behind
    // the closing brace.
    write(";");
}

void FwExportCpp::writeVisibility(const std::string &label)
{
    write("\n");
    // The label stands one step left of the members, level with the class: at indent 8 with step 4
    // it gets 4 spaces. This needs an open block, since an indent smaller than the step would turn
    // into a huge unsigned count.
    write(std::string(static_cast<size_t>(indent - indent_step), ' '));
    write(label);
}

void FwExportCpp::writeComment()
{
    write(fwcodelayout::kBanner);
}

std::string FwExportCpp::templateLine(const std::string &name) const
{
    // T defaults to the named class and may be any class derived from it; for other types the
    // enable_if drops the member from overload resolution. The test needs T to be fully defined
    // where the member is used.
    return "template<typename T = " + name + ", typename std::enable_if<std::is_base_of<" + name +
           ", T > ::value > ::type* = nullptr >";
}

void FwExportCpp::toUpperFirst(std::string &text)
{
    fwcodelayout::toUpperFirst(text);
}
