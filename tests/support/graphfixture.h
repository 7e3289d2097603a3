// A small schema for object-graph tests, built in code on a real service
// context, and a recording listener of the change events:
//
//   "/" (-1)                 container with the built-in classes
//     Gallery (10)
//       Folder (20)    <- IClassObject (40); name 50
//       Media (21)     <- IClassObject (41); title 51, thumbnail 52 (bytes)
//       Image (22)     <- Media (42); width 53
//       Video (23)     <- Media (43); duration 54
//   associations
//     FolderMedia (30)  Folder "folder" 0..1 - Media "media" 0..*
//                       (one-to-many, an association class: position 55)
//     FolderIcon (31)   Folder "iconOf" 0..1 - Image "icon" 0..1 (one-to-one)
//     FolderTree (32)   Folder "parent" 0..1 - Folder "children" 0..*
//                       (self association)
//     Review (33)       FolderMedia "placement" 0..* - Image "reviewers" 0..*
//                       (an association on the association class)
//   each association <- IAssocObject (44 to 47)
//
// So a Folder core has a collection node for FolderMedia (end 0), a single
// node for FolderIcon (end 0) and both a collection (end 0, children) and a
// single node (end 1, parent) for FolderTree; a Media core a single node for
// FolderMedia; an Image core single nodes for FolderMedia and FolderIcon and
// a collection for Review; a FolderMedia link core a collection for Review.
#pragma once

#include "support/schemafixture.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/runtime/fwservicectx.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace graphfixture {

/// The schema of the file comment on a fresh service context.
struct GraphSchema {
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("GraphTest");
    FwPackage *root = ctx->fwRootPackage();
    FwClass *iClassObject = dynamic_cast<FwClass *>(root->findClassById(-2));
    FwClass *iAssocObject = dynamic_cast<FwClass *>(root->findClassById(-3));

    FwPackage *gallery = new FwPackage(ctx.get(), 10, "Gallery", root, false);
    FwClass *folder = new FwClass(ctx.get(), 20, "Folder", false, "", false, gallery, false);
    FwClass *media = new FwClass(ctx.get(), 21, "Media", false, "", false, gallery, false);
    FwClass *image = new FwClass(ctx.get(), 22, "Image", false, "", false, gallery, false);
    FwClass *video = new FwClass(ctx.get(), 23, "Video", false, "", false, gallery, false);

    FwGeneralization *folderGen =
        new FwGeneralization(ctx.get(), 40, "IClassObject<-Folder", iClassObject, folder, false);
    FwGeneralization *mediaGen =
        new FwGeneralization(ctx.get(), 41, "IClassObject<-Media", iClassObject, media, false);
    FwGeneralization *imageGen = new FwGeneralization(ctx.get(), 42, "Media<-Image", media, image, false);
    FwGeneralization *videoGen = new FwGeneralization(ctx.get(), 43, "Media<-Video", media, video, false);

    FwField *name = new FwField(ctx.get(), 50, "name", IV_STRING, 200, false, folder, false);
    FwField *title = new FwField(ctx.get(), 51, "title", IV_STRING, 200, false, media, false);
    FwField *thumbnail = new FwField(ctx.get(), 52, "thumbnail", IV_BYTEBUFFER, 0, false, media, false);
    FwField *width = new FwField(ctx.get(), 53, "width", IV_INT, 4, false, image, false);
    FwField *duration = new FwField(ctx.get(), 54, "duration", IV_DOUBLE, 8, false, video, false);

    FwAssociation *folderMedia = new FwAssociation(
        ctx.get(), 30, "FolderMedia", false, folder, "folder", FwMultiplicity(0, 1), false, media,
        "media", FwMultiplicity(), false, false, false);
    FwAssociation *folderIcon = new FwAssociation(
        ctx.get(), 31, "FolderIcon", false, folder, "iconOf", FwMultiplicity(0, 1), false, image,
        "icon", FwMultiplicity(0, 1), false, false, false);
    FwAssociation *folderTree = new FwAssociation(
        ctx.get(), 32, "FolderTree", false, folder, "parent", FwMultiplicity(0, 1), false, folder,
        "children", FwMultiplicity(), false, false, false);
    FwAssociation *review = new FwAssociation(
        ctx.get(), 33, "Review", false, folderMedia, "placement", FwMultiplicity(), false, image,
        "reviewers", FwMultiplicity(), false, false, false);

    FwGeneralization *folderMediaGen = new FwGeneralization(
        ctx.get(), 44, "IAssocObject<-FolderMedia", iAssocObject, folderMedia, false);
    FwGeneralization *folderIconGen = new FwGeneralization(
        ctx.get(), 45, "IAssocObject<-FolderIcon", iAssocObject, folderIcon, false);
    FwGeneralization *folderTreeGen = new FwGeneralization(
        ctx.get(), 46, "IAssocObject<-FolderTree", iAssocObject, folderTree, false);
    FwGeneralization *reviewGen =
        new FwGeneralization(ctx.get(), 47, "IAssocObject<-Review", iAssocObject, review, false);

    FwField *position = new FwField(ctx.get(), 55, "position", IV_INT, 4, false, folderMedia, false);

    GraphSchema() { root->prepare(); }

    /// The sub-association node of `object`'s active core that leads from
    /// `end` of `association` to the other end.
    std::shared_ptr<FwNode> slot(const std::shared_ptr<FwObject> &object, FwAssociation *association,
                                 short end) const
    {
        return object->subAssocNodeByPos(association->positionAll(end));
    }
    std::shared_ptr<FwAssocObject> single(const std::shared_ptr<FwObject> &object,
                                          FwAssociation *association, short end) const
    {
        auto node = slot(object, association, end);
        EXPECT_TRUE(node && node->nodeType() == FW_NODE_ASSOCOBJECT);
        return std::static_pointer_cast<FwAssocObject>(node);
    }
    std::shared_ptr<FwAssocObjectV> many(const std::shared_ptr<FwObject> &object,
                                         FwAssociation *association, short end) const
    {
        auto node = slot(object, association, end);
        EXPECT_TRUE(node && node->nodeType() == FW_NODE_ASSOCOBJECTV);
        return std::static_pointer_cast<FwAssocObjectV>(node);
    }

    /// Slots from a Folder: its media, its icon, its children, its parent.
    std::shared_ptr<FwAssocObjectV> mediaOf(const std::shared_ptr<FwObject> &f) const { return many(f, folderMedia, 0); }
    std::shared_ptr<FwAssocObject> iconOf(const std::shared_ptr<FwObject> &f) const { return single(f, folderIcon, 0); }
    std::shared_ptr<FwAssocObjectV> childrenOf(const std::shared_ptr<FwObject> &f) const { return many(f, folderTree, 0); }
    std::shared_ptr<FwAssocObject> parentOf(const std::shared_ptr<FwObject> &f) const { return single(f, folderTree, 1); }
    /// Slots from a Media or Image: its folder; from an Image: the folder it
    /// is the icon of.
    std::shared_ptr<FwAssocObject> folderOf(const std::shared_ptr<FwObject> &m) const { return single(m, folderMedia, 1); }
    std::shared_ptr<FwAssocObject> iconFolderOf(const std::shared_ptr<FwObject> &i) const { return single(i, folderIcon, 1); }

    /// A new object (temporary id) of `clazz`.
    std::shared_ptr<FwClassObject> create(FwClass *clazz) const { return FwClassObject::Create(ctx, clazz); }

    /// A stored object as a read brings it: positive id, every attribute
    /// unchanged.
    std::shared_ptr<FwClassObject> stored(FwClass *clazz, int64_t id) const
    {
        auto object = FwClassObject::CreateRef(ctx, clazz);
        object->setObjCore(storedCore(clazz, id));
        return object;
    }
    /// A stored core (object or link core) with every attribute unchanged.
    static std::shared_ptr<FwObjCore> storedCore(FwTypeEx *type, int64_t id)
    {
        auto core = FwObjCore::makeShared(id, type);
        for (int pos = 0; pos < core->attrCount(); ++pos)
            core->attribute(pos)->setAction(' ');
        return core;
    }
};

/// Records the node events of FwMain while it lives, one line per event.
/// Nodes and cores are written with the names given by `name`, else as
/// their kind and type: C[Folder], A[FolderMedia.1 p=-3], V[...], L[...],
/// core(-3).
class EventRecorder : public FwNodeViewListener {
public:
    EventRecorder() { FwMain::instance().registerNodeView(this); }
    ~EventRecorder() override { FwMain::instance().UnregisterNodeView(this); }
    EventRecorder(const EventRecorder &) = delete;
    EventRecorder &operator=(const EventRecorder &) = delete;

    /// Gives `node` (or a core) a name in the recorded lines.
    void name(const void *node, const std::string &label) { m_names[node] = label; }
    /// Forgets every name: a named node that has gone may leave its address
    /// to a new one.
    void forgetNames() { m_names.clear(); }
    void clear() { m_events.clear(); }
    const std::vector<std::string> &events() const { return m_events; }

    std::string describe(const FwNode *node) const
    {
        if (!node)
            return "null";
        if (auto it = m_names.find(node); it != m_names.end())
            return it->second;
        const std::string type = node->typeEx() ? node->typeEx()->name() : std::string("?");
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<const FwClassObject *>(node);
            if (auto parent = object->parentAssoc())
                return "C[" + type + " of " + describe(parent.get()) + "]";
            return "C[" + type + "]";
        }
        case FW_NODE_CLASSOBJECTV: {
            auto *collection = static_cast<const FwClassObjectV *>(node);
            if (auto parent = collection->parentAssocV())
                return "L[cache of " + describe(parent.get()) + "]";
            return "L[" + type + "]";
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *object = static_cast<const FwAssocObject *>(node);
            return "A[" + type + "." + std::to_string(object->toClassPos()) +
                   " p=" + std::to_string(object->parentId()) + "]";
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *collection = static_cast<const FwAssocObjectV *>(node);
            return "V[" + type + "." + std::to_string(collection->toClassPos()) +
                   " p=" + std::to_string(collection->parentId()) + "]";
        }
        default:
            return "?";
        }
    }

    void nodeAttachedEvent(FwAssocObject *a, FwClassObject *c) override { add("attached", a, c); }
    void nodeAttachedEvent(FwAssocObjectV *v, FwAssocObject *a) override { add("attached", v, a); }
    void nodeDetachedEvent(FwAssocObject *a, FwClassObject *c) override { add("detached", a, c); }
    void nodeDetachedEvent(FwAssocObjectV *v, FwAssocObject *a) override { add("detached", v, a); }
    void nodeInsertedEvent(FwClassObjectV *v, FwClassObject *c) override { add("inserted", v, c); }
    void nodeDeletedEvent(FwClassObjectV *v, FwClassObject *c) override { add("deleted", v, c); }
    void nodeChangedEvent(FwNode *node) override { m_events.push_back("changed " + describe(node)); }
    void nodeChangedEvent(FwObjCore *core) override
    {
        if (auto it = m_names.find(core); it != m_names.end())
            m_events.push_back("changed " + it->second);
        else
            m_events.push_back("changed core(" + std::to_string(core->id()) + ")");
    }
    void nodeClearedEvent(FwNode *node) override { m_events.push_back("cleared " + describe(node)); }

private:
    void add(const char *what, const FwNode *first, const FwNode *second)
    {
        m_events.push_back(std::string(what) + " " + describe(first) + " " + describe(second));
    }

    std::map<const void *, std::string> m_names;
    std::vector<std::string> m_events;
};

/// Runs `call` and returns the IException it throws; fails the test when it
/// throws none.
inline IException thrown(const std::function<void()> &call)
{
    try {
        call();
    } catch (const IException &e) {
        return e;
    }
    ADD_FAILURE() << "no IException thrown";
    return IException();
}

/// kind|message|function|file of an exception, for comparing whole.
inline std::string text(const IException &e)
{
    return std::to_string(e.type()) + "|" + e.message() + "|" + e.function() + "|" + e.file();
}

/// Lines joined with newlines, for readable failure output.
inline std::string lines(const std::vector<std::string> &events)
{
    std::string out;
    for (const std::string &line : events)
        out += line + "\n";
    return out;
}

} // namespace graphfixture
