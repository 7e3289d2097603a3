// A small schema built in code for the schema tests, a request object over a
// memory stream for record round trips, and a text dump of a package tree
// for whole-tree comparisons.
//
// The schema lives in a real service context (with its built-in classes,
// fields and methods) whose directories lie in a temporary directory that
// the fixture removes:
//
//   "/" (-1)                       container
//     IObject (-1)                 validFrom -2, validUntil -3, updateTS -4
//     IClassObject (-2)   <- IObject
//     IAssocObject (-3)   <- IObject
//     IScopeProxy (-4)    <- IClassObject, scopeID -5
//     Media (10)
//       Asset (20)        <- IClassObject (40); title 30, size 31 (history)
//       Video (22)        <- Asset (42); duration 34
//       Folder (23)       <- IClassObject (43)
//       Images (11)
//         Image (21)      <- Asset (41); width 32, height 33 (history)
//   associations
//     FolderAsset (50)    Folder "folder" 0..1  -  Asset "assets" 0..*;
//                         <- IAssocObject (44); sortKey 35
//     Review (51)         FolderAsset "placement" 0..*  -  Image "reviewer"
//                         1..1 (an association on an association);
//                         <- IAssocObject (45); note 36 (history)
//     FolderParent (52)   Folder "parent" 0..1  -  Folder "children" 0..*,
//                         cascade at end 1 (recursive); <- IAssocObject (46)
#pragma once

#include "support/testsupport.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "cmconfigfile.h"
#include "ibytebuffer.h"
#include "iistream.h"
#include "ivariant.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace schemafixture {

using vktest::TempDir;

/// Points the process configuration's data root at a temporary directory
/// while it lives, so that service contexts build their directories there.
class DataRootScope {
public:
    DataRootScope()
        : m_previous(CmConfigFile::instance().value(std::string(), CmConfigFile::DATAROOT))
    {
        CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, m_dir.path());
    }
    ~DataRootScope()
    {
        CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, m_previous);
    }
    DataRootScope(const DataRootScope &) = delete;
    DataRootScope &operator=(const DataRootScope &) = delete;

private:
    TempDir m_dir;
    std::string m_previous;
};

/// A service context with its built-ins and no further schema.
inline std::shared_ptr<FwServiceCtx> makeServiceCtx(const std::string &name = "SchemaTest")
{
    auto ctx = std::make_shared<FwServiceCtx>(name);
    ctx->init();
    return ctx;
}

/// A request object over a memory stream, bound to a service context and
/// root package.
struct StreamTask {
    IServerTask task;
    std::shared_ptr<IByteBufferStream> stream = IByteBufferStream::Create();

    explicit StreamTask(IServiceCtx *ctx = nullptr, IPackage *root = nullptr)
    {
        task.p()->setIStream(stream);
        task.p()->setServiceCtx(ctx);
        task.p()->setRootPackage(root);
    }
    /// The bytes written so far as lower-case hex.
    std::string hex() const
    {
        static const char digits[] = "0123456789abcdef";
        const auto &buffer = stream->buffer();
        std::string out;
        for (size_t i = 0; i < buffer->size(); ++i) {
            const auto byte = static_cast<unsigned char>(buffer->data()[i]);
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
        return out;
    }
};

/// Every value left unread on the task's stream as text, each followed by
/// '|'.
inline std::string remainingValues(StreamTask &t)
{
    std::string out;
    while (t.stream->available() > 0)
        out += IVariant::deserialize(t.stream).toString() + "|";
    return out;
}

/// The fixture schema (see the file comment).
struct SchemaFixture {
    DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = makeServiceCtx();
    FwPackage *root = ctx->fwRootPackage();
    FwClass *iObject = dynamic_cast<FwClass *>(root->findClassById(-1));
    FwClass *iClassObject = dynamic_cast<FwClass *>(root->findClassById(-2));
    FwClass *iAssocObject = dynamic_cast<FwClass *>(root->findClassById(-3));

    FwPackage *media = new FwPackage(ctx.get(), 10, "Media", root, false);
    FwPackage *images = new FwPackage(ctx.get(), 11, "Images", media, false);

    FwClass *asset = new FwClass(ctx.get(), 20, "Asset", false, "code of Asset", false, media, false);
    FwClass *image = new FwClass(ctx.get(), 21, "Image", false, "", true, images, false);
    FwClass *video = new FwClass(ctx.get(), 22, "Video", true, "", false, media, false);
    FwClass *folder = new FwClass(ctx.get(), 23, "Folder", false, "", false, media, false);

    FwGeneralization *assetGen =
        new FwGeneralization(ctx.get(), 40, "IClassObject<-Asset", iClassObject, asset, false);
    FwGeneralization *imageGen = new FwGeneralization(ctx.get(), 41, "Asset<-Image", asset, image, false);
    FwGeneralization *videoGen = new FwGeneralization(ctx.get(), 42, "Asset<-Video", asset, video, false);
    FwGeneralization *folderGen =
        new FwGeneralization(ctx.get(), 43, "IClassObject<-Folder", iClassObject, folder, false);

    FwField *title = new FwField(ctx.get(), 30, "title", IV_STRING, 20000, false, asset, false);
    FwField *size = new FwField(ctx.get(), 31, "size", IV_INT64, 8, true, asset, false);
    FwField *width = new FwField(ctx.get(), 32, "width", IV_INT, 4, false, image, false);
    FwField *height = new FwField(ctx.get(), 33, "height", IV_INT, 4, true, image, false);
    FwField *duration = new FwField(ctx.get(), 34, "duration", IV_DOUBLE, 8, false, video, false);

    FwAssociation *folderAsset = new FwAssociation(
        ctx.get(), 50, "FolderAsset", false, folder, "folder", FwMultiplicity(0, 1), false, asset,
        "assets", FwMultiplicity(), false, false, false);
    FwAssociation *review = new FwAssociation(
        ctx.get(), 51, "Review", false, folderAsset, "placement", FwMultiplicity(), false, image,
        "reviewer", FwMultiplicity(1, 1), false, true, false);
    FwAssociation *folderParent = new FwAssociation(
        ctx.get(), 52, "FolderParent", false, folder, "parent", FwMultiplicity(0, 1), false, folder,
        "children", FwMultiplicity(), true, false, false);

    FwGeneralization *folderAssetGen = new FwGeneralization(
        ctx.get(), 44, "IAssocObject<-FolderAsset", iAssocObject, folderAsset, false);
    FwGeneralization *reviewGen =
        new FwGeneralization(ctx.get(), 45, "IAssocObject<-Review", iAssocObject, review, false);
    FwGeneralization *folderParentGen = new FwGeneralization(
        ctx.get(), 46, "IAssocObject<-FolderParent", iAssocObject, folderParent, false);

    FwField *sortKey = new FwField(ctx.get(), 35, "sortKey", IV_INT, 4, false, folderAsset, false);
    FwField *note = new FwField(ctx.get(), 36, "note", IV_STRING, 20000, true, review, false);

    SchemaFixture() { root->prepare(); }
};

inline std::string refText(const ISchema *element)
{
    if (!element)
        return "-";
    return std::to_string(element->id()) + ":" + element->name();
}

inline std::string frameText(const FwSchema *e)
{
    return "kind=" + std::to_string(e->fwType()) + " id=" + std::to_string(e->id()) +
           " name=" + e->name() + " local=" + std::to_string(e->localCopy()) +
           " typeId=" + std::to_string(e->typeId()) + " qn=" + e->qualifiedName();
}

inline std::string fieldText(const FwField *f)
{
    return "  field " + frameText(f) + " type=" + std::to_string(f->type()) +
           " size=" + std::to_string(f->typeSize()) + " static=" + std::to_string(f->isStatic()) +
           " array=" + std::to_string(f->isArray()) + " history=" + std::to_string(f->withHistory()) +
           " owner=" + refText(f->ownerTypeEx()) + " pos=" + std::to_string(f->position()) + "/" +
           std::to_string(f->positionAll()) + "\n";
}

/// The values of a type that all kinds share: flags, fields, slots and the
/// generalization.
inline std::string typeText(const FwTypeEx *t)
{
    std::string out = " np=" + std::to_string(t->notPersistent()) +
                      " fieldsAll=" + std::to_string(t->fieldAllCount()) +
                      " assocAll=" + std::to_string(t->associationAllCount()) +
                      " slots=" + std::to_string(t->associationAllAbsoluteCount()) + "\n";
    for (const FwField *f : t->fields())
        out += fieldText(f);
    if (const FwGeneralization *g = t->generalizationLink())
        out += "  generalization " + frameText(g) + " parent=" + refText(g->parent()) +
               " sub=" + refText(g->sub()) + "\n";
    return out;
}

inline std::string associationText(const FwAssociation *a)
{
    std::string out = "association " + frameText(a);
    for (short end = 0; end < 2; ++end)
        out += " end" + std::to_string(end) + "=" + refText(a->typeEx(end)) + " role=" + a->role(end) +
               " mult=" + std::to_string(a->multiplicity(end).minAssoc()) + ".." +
               std::to_string(a->multiplicity(end).maxAssoc()) +
               " cascade=" + std::to_string(a->onDeleteCascade(end)) +
               " static=" + std::to_string(a->isStatic(end)) +
               " pos=" + std::to_string(a->position(end)) + "/" + std::to_string(a->positionAll(end));
    out += " history=" + std::to_string(a->withHistory());
    return out + typeText(a);
}

/// A referenced element as its record carries it: id, kind and type id.
inline std::string refRecordText(const ISchema *element)
{
    if (!element)
        return "-";
    return std::to_string(element->id()) + "/" + std::to_string(element->fwType()) + "/" +
           std::to_string(element->typeId());
}

/// Every value that the element's own record carries (not the qualified
/// name, not the positions), as one line; for a type also its fields.
inline std::string elementText(const FwSchema *e)
{
    if (!e)
        return "null";
    std::string out = "kind=" + std::to_string(e->fwType()) + " id=" + std::to_string(e->id()) +
                      " local=" + std::to_string(e->localCopy()) + " name=" + e->name() +
                      " typeId=" + std::to_string(e->typeId());
    auto fieldValues = [](const FwField *f) {
        return " type=" + std::to_string(f->type()) + " size=" + std::to_string(f->typeSize()) +
               " static=" + std::to_string(f->isStatic()) + " array=" + std::to_string(f->isArray()) +
               " history=" + std::to_string(f->withHistory());
    };
    auto typeValues = [&](const FwTypeEx *t) {
        std::string text = " np=" + std::to_string(t->notPersistent()) + " fields=[";
        for (const FwField *f : t->fields())
            text += " {" + std::to_string(f->id()) + " " + f->name() + " " +
                    std::to_string(f->typeId()) + fieldValues(f) + "}";
        return text + " ]";
    };
    switch (e->fwType()) {
    case IST_PACKAGE: {
        auto *p = static_cast<const FwPackage *>(e);
        if (p->localCopy())
            out += " parent=" + refRecordText(p->parent());
        out += " classes=" + std::to_string(p->classCount()) +
               " subs=" + std::to_string(p->subPackageCount());
        break;
    }
    case IST_CLASS: {
        auto *c = static_cast<const FwClass *>(e);
        out += typeValues(c) + " code=" + c->code() + " module=" + std::to_string(c->isModule()) +
               " package=" + refRecordText(c->ownerPackage());
        break;
    }
    case IST_FIELD: {
        auto *f = static_cast<const FwField *>(e);
        out += fieldValues(f);
        if (f->localCopy())
            out += " owner=" + refRecordText(f->ownerTypeEx());
        break;
    }
    case IST_ASSOCIATION: {
        auto *a = static_cast<const FwAssociation *>(e);
        out += typeValues(a);
        for (short end = 0; end < 2; ++end)
            out += " end" + std::to_string(end) + "=" + refRecordText(a->typeEx(end)) +
                   " role=" + a->role(end) +
                   " mult=" + std::to_string(a->multiplicity(end).minAssoc()) + ".." +
                   std::to_string(a->multiplicity(end).maxAssoc()) +
                   " cascade=" + std::to_string(a->onDeleteCascade(end)) +
                   " static=" + std::to_string(a->isStatic(end));
        out += " history=" + std::to_string(a->withHistory());
        break;
    }
    case IST_GENERALIZATION: {
        auto *g = static_cast<const FwGeneralization *>(e);
        out += " parent=" + refRecordText(g->parent()) + " sub=" + refRecordText(g->sub());
        break;
    }
    default:
        break;
    }
    return out;
}

/// Every value of every element of the tree below `top`, one element per
/// line: packages depth first in sub package order, each with its classes
/// (fields, generalization) and the associations whose end 0 is the class,
/// each followed by those hanging on it. The order of a parent's
/// specialization list is left out: copies and readers rebuild it in the
/// order of the types, not of the source's links.
inline std::string dumpSchema(const FwPackage *top)
{
    std::string out;
    std::vector<const FwPackage *> stack{top};
    while (!stack.empty()) {
        const FwPackage *p = stack.back();
        stack.pop_back();
        out += "package " + frameText(p) + " parent=" + refText(p->parent()) +
               " classes=" + std::to_string(p->classCount()) +
               " subs=" + std::to_string(p->subPackageCount()) +
               " all=" + std::to_string(p->subPackageAllCount()) + "\n";
        for (const FwClass *c : p->classes()) {
            out += "class " + frameText(c) + " code=" + c->code() +
                   " module=" + std::to_string(c->isModule()) + " package=" + refText(c->ownerPackage()) +
                   typeText(c);
            std::vector<const FwAssociation *> work;
            for (auto it = c->associations().rbegin(); it != c->associations().rend(); ++it)
                if ((*it)->endTypeEx(0) == c)
                    work.push_back(*it);
            std::unordered_set<const FwAssociation *> seen;
            while (!work.empty()) {
                const FwAssociation *a = work.back();
                work.pop_back();
                if (!seen.insert(a).second)
                    continue;
                out += associationText(a);
                for (auto it = a->associations().rbegin(); it != a->associations().rend(); ++it)
                    work.push_back(*it);
            }
        }
        for (auto it = p->subPackages().rbegin(); it != p->subPackages().rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

} // namespace schemafixture
