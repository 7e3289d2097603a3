// Copies and surveys of object graphs: clone, cloneForSave with its
// stripping pass, collectFileInfos, dataVolume and copyPermissionsFrom.

#include "tessary/graph/fwnode.h"

#include "support/graphfixture.h"

#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"

#include "ibytebuffer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace graphfixture;

namespace {

/// The graph below a node as indented text: nodes with their kind, type,
/// permission scope item ids and weak references; cores with id, type,
/// owner group and every set value after the three built-in fields (value
/// and action); a core met again is named only.
class GraphDump {
public:
    // A new dump per call starts with an empty set of seen cores, so the texts of a source graph
    // and of its copy can be compared as plain strings.
    static std::string of(const std::shared_ptr<FwNode> &node)
    {
        GraphDump dump;
        dump.node(0, node.get());
        return dump.m_out;
    }

private:
    /// An action as text: nothing for unchanged, else "/" and the action.
    static std::string action(char action) { return action == ' ' ? std::string() : std::string("/") + action; }
    // File infos and byte buffers are spelled out with their content and their own action, which
    // is separate from the action of the attribute holding them. An unchanged file reads
    // file(a.png,PATH/a.png), one marked 'U' ends in "/U)".
    static std::string valueText(const IVariantEx &value)
    {
        if (value.type() == IV_FILEINFO) {
            const auto file = value.toFileInfo();
            return file ? "file(" + file->fileName() + "," + file->filePath() + action(file->action()) + ")"
                        : "file()";
        }
        if (value.type() == IV_BYTEBUFFER) {
            const auto bytes = value.toByteBuffer();
            return bytes ? "bytes(" + bytes->toText() + action(bytes->action()) + ")" : "bytes()";
        }
        return value.toString();
    }
    // Ids appear in list order, for example " perms=1,2". A node without entries adds nothing to
    // its line, so missing permissions show as a missing suffix.
    static std::string perms(const FwNode *node)
    {
        std::string out;
        for (IScopeItem *entry : node->permScopeItems())
            out += (out.empty() ? "" : ",") + std::to_string(FwNode::asFwScopeItem(entry)->id());
        return out.empty() ? std::string() : " perms=" + out;
    }
    // Used by core() to leave out association nodes with nothing to show; without it the expected
    // texts would list each unused association of each class.
    static bool empty(const FwNode *node)
    {
        switch (node->nodeType()) {
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<const FwAssocObject *>(node);
            // A link counts as empty only if its own core, its backup core and the core of its
            // class object are all missing. A weak link has an active core, so reverse links still
            // get their line.
            return !link->activeObjCore() && !link->backupObjCore() && !link->classObject()->activeObjCore();
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *links = static_cast<const FwAssocObjectV *>(node);
            // The backups count too; otherwise a collection whose links were all detached would
            // vanish from the dump together with them.
            return links->size() == 0 && links->backupSize() == 0;
        }
        default:
            return false;
        }
    }
    void line(int depth, const std::string &text) { m_out += std::string(2 * depth, ' ') + text + "\n"; }

    // Prints a core once in full and then walks its association nodes, which call back into
    // node(). A missing core prints nothing, so callers pass the link, object and backup cores
    // unchecked.
    void core(int depth, const std::string &label, const std::shared_ptr<FwObjCore> &core)
    {
        if (!core)
            return;
        // The core is recorded before its sub nodes are walked, so a graph that leads back to it
        // ends here. In the gallery the image core #21 is expanded below the icon link and appears
        // as "core #21 again" below the media link.
        if (!m_seen.insert(core.get()).second) {
            line(depth, label + " #" + std::to_string(core->id()) + " again");
            return;
        }
        std::string text = label + " #" + std::to_string(core->id()) + " " + core->typeEx()->name() +
                           " g=" + std::to_string(core->groupOwnerId());
        const auto &fields = core->typeEx()->fieldsAll();
        // The same position indexes the core's attributes and fieldsAll() of its type, so the
        // field name belongs to the value printed beside it.
        for (int pos = 3; pos < core->attrCount(); ++pos) {
            const FwAttribute *attribute = core->attribute(pos);
            // An empty value is skipped unless it is marked 'U', so that a field emptied by an
            // edit still shows up as a change.
            if (attribute->value().isEmpty() && attribute->action() != 'U')
                continue;
            text += " " + fields[static_cast<size_t>(pos)]->name() + "=" + valueText(attribute->value()) +
                    action(attribute->action());
        }
        line(depth, text);
        for (int i = 0; i < core->subAssocNodeCount(); ++i)
            if (auto sub = core->subAssocNode(i); sub && !empty(sub.get()))
                node(depth + 1, sub.get());
    }

    // The parameter hides the method of the same name, which is why the recursive calls below go
    // through this->node. Each kind prints its own line first and its contents one or two levels
    // deeper.
    void node(int depth, const FwNode *node)
    {
        const std::string type = node->typeEx() ? node->typeEx()->name() : std::string("?");
        switch (node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *object = static_cast<const FwClassObject *>(node);
            std::string text = "C " + type + perms(node);
            // For a weak reference the id of the referred core is enough: it shows where the
            // reference leads without expanding a core that belongs to another node.
            if (object->isWeakRef())
                text += " weak #" + std::to_string(object->weakObjCore()->id());
            line(depth, text);
            core(depth + 1, "core", object->objCore());
            core(depth + 1, "backup", object->backupObjCore());
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            auto *objects = static_cast<const FwClassObjectV *>(node);
            line(depth, "L " + type + perms(node));
            for (const auto &item : objects->items())
                this->node(depth + 1, item.get());
            // Backup items go one level deeper under a marker line, so a deleted item cannot be
            // mistaken in the text for a live one.
            for (const auto &item : objects->backups()) {
                line(depth + 1, "backup item:");
                this->node(depth + 2, item.get());
            }
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *link = static_cast<const FwAssocObject *>(node);
            // The position of the far end tells the two directions of an association apart:
            // FolderTree.1 leads to the children, FolderTree.0 back to the parent.
            std::string text = "A " + type + "." + std::to_string(link->toClassPos()) + perms(node);
            if (link->isWeakRef())
                text += " weak #" + std::to_string(link->weakObjCore()->id());
            line(depth, text);
            core(depth + 1, "link", link->objCore());
            core(depth + 1, "backup", link->backupObjCore());
            // The class object of a weak link refers back to the object the link came from, so it
            // is left out here; the tests check it directly through weakObjCore().
            if (!link->isWeakRef())
                this->node(depth + 1, link->classObject().get());
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *links = static_cast<const FwAssocObjectV *>(node);
            line(depth, "V " + type + "." + std::to_string(links->toClassPos()) + perms(node));
            for (const auto &item : links->items())
                this->node(depth + 1, item.get());
            for (const auto &item : links->backups()) {
                line(depth + 1, "backup item:");
                this->node(depth + 2, item.get());
            }
            break;
        }
        default:
            break;
        }
    }

    // Cores are told apart by address, not by id, so two distinct cores with the same id are both
    // expanded. The pointers are borrowed from the graph, which outlives the dump.
    std::set<const FwObjCore *> m_seen;
    std::string m_out;
};

// Holds the schema, a temporary directory for real files and the builders of the sample objects.
// Most tests start from gallery() and compare its graph with what a copy or survey returns.
class FwNodeCloneTest : public ::testing::Test {
protected:
    GraphSchema s;
    // The field is added to Media, so Image and Video objects can both carry a file. Its
    // initialiser uses s, which therefore has to be declared before it.
    FwField *picture = new FwField(s.ctx.get(), 56, "picture", IV_FILEINFO, 0, false, s.media, false);
    schemafixture::TempDir dir;

    // The body runs after the member initialisers, so picture already exists when the schema is
    // prepared.
    FwNodeCloneTest() { s.root->prepare(); }

    /// A stored object of `clazz` with the given values, every attribute
    /// unchanged, as a read brings it.
    std::shared_ptr<FwClassObject> stored(FwClass *clazz, int64_t id,
                                          const std::vector<std::pair<FwField *, IVariantEx>> &values = {}) const
    {
        auto core = FwObjCore::makeShared(id, clazz);
        for (const auto &[field, value] : values)
            core->setValue(field->positionAll(), value);
        // The reset comes after the values and covers all attributes, so no mark left by setting a
        // value remains. A later 'U' in a dump then stems from an edit made by the test.
        for (int pos = 0; pos < core->attrCount(); ++pos)
            core->attribute(pos)->setAction(' ');
        auto object = FwClassObject::CreateRef(s.ctx, clazz);
        object->setObjCore(core);
        return object;
    }
    /// A file with `content` in the test directory, attached as it was
    /// read (action ' ').
    IVariantEx file(const std::string &name, const std::string &content) const
    {
        // The temporary stream is destroyed at the end of this statement, so the content is on
        // disk before the file info is created. The name is appended directly, so dir.path() has
        // to end with a separator.
        std::ofstream(dir.path() + name, std::ios::binary) << content;
        auto info = IFileInfo::Create(name, dir.path() + name);
        info->setAction(' ');
        return IVariantEx(info);
    }
    static IVariantEx bytes(const std::string &text)
    {
        auto buffer = IByteBuffer::Create(text.data(), text.size());
        return IVariantEx(buffer);
    }
    // Permission lists hold raw pointers to scope items, so the fixture keeps the owning pointers
    // in m_items until the test ends. Association items pass the end they apply to, class items
    // pass -1.
    std::shared_ptr<FwScopeItem> item(int id, T_SCOPEITEM_TYPE kind, FwTypeEx *type, short end)
    {
        auto made = std::make_shared<FwScopeItem>(id, kind, type, end, nullptr);
        m_items.push_back(made);
        return made;
    }

    /// A folder with two media links (one to an image that is also the
    /// folder's icon, so that its core is shared), a cut link kept as
    /// backup item and a child folder; the video's title is edited.
    std::shared_ptr<FwClassObject> gallery()
    {
        auto folder = stored(s.folder, 1, {{s.name, IVariantEx("root")}});
        auto media = s.mediaOf(folder);
        // The image, the video and the child are kept in members, so that tests can compare the
        // source objects with their copies after the graph is built.
        image = stored(s.image, 21,
                       {{s.title, IVariantEx("sunset")},
                        {s.width, IVariantEx(640)},
                        {s.thumbnail, bytes("abc")},
                        {picture, file("a.png", "aaa")}});
        video = stored(s.video, 22, {{s.title, IVariantEx("clip")}});
        first = media->Attach(image, GraphSchema::storedCore(s.folderMedia, 101));
        second = media->Attach(video, GraphSchema::storedCore(s.folderMedia, 102));
        media->Attach(stored(s.image, 23), GraphSchema::storedCore(s.folderMedia, 103));
        // Index 2 is the third link, #103. Since its core is a stored one, the link moves to the
        // backup items and two live links remain.
        media->Detach(2);
        // The same image object is attached a second time, now as the icon, so one core is reached
        // by two paths and has two reverse links, #101 and #201.
        s.iconOf(folder)->Attach(image, GraphSchema::storedCore(s.folderIcon, 201));
        child = stored(s.folder, 2, {{s.name, IVariantEx("child")}});
        s.childrenOf(folder)->Attach(child, GraphSchema::storedCore(s.folderTree, 301));
        // Set after the stored state was built, so the title is marked changed and appears as
        // "title=clip 2/U"; the other values in the gallery carry no mark.
        video->setValueByPos(s.title->positionAll(), IVariantEx("clip 2"));

        // Item 1 applies to the folder and its child item 2 to the media end of FolderMedia.
        // Forwarding therefore leaves perms=1 on the folder and gives perms=2 to the media
        // collection, its live links and their objects, while the icon and child branches get
        // none.
        auto grant = item(1, SIT_CLASS, s.folder, -1);
        auto mediaItem = item(2, SIT_ASSOCEND, s.folderMedia, 1);
        grant->insert(0, mediaItem);
        folder->permScopeItems() = {grant.get()};
        // Forwarding comes after the links are attached, so that the nodes it should reach are
        // already there.
        folder->forwardPermissionsToSubNodes();
        return folder;
    }

    // Null until gallery() has run, so a test that uses them has to call it first.
    std::shared_ptr<FwClassObject> image, video, child;
    std::shared_ptr<FwAssocObject> first, second;

private:
    std::vector<std::shared_ptr<FwScopeItem>> m_items; // keep the items alive
};

// A failed expectation is recorded but does not stop the test. The static cast checks nothing
// itself, so the node kind tested here is what justifies it.
std::shared_ptr<FwClassObject> asObject(const std::shared_ptr<FwNode> &node)
{
    EXPECT_TRUE(node && node->nodeType() == FW_NODE_CLASSOBJECT);
    return std::static_pointer_cast<FwClassObject>(node);
}

// The source is first compared with a text written out in full, and then the copy with the source.
// An error shared by both dumps would thus still be caught by the literal. Equal text cannot show
// whether cores are shared, so the pointer comparisons below check independence.
TEST_F(FwNodeCloneTest, CloneWithoutScopeCopiesTheWholeGraphIndependently)
{
    auto folder = gallery();
    const std::string before = GraphDump::of(folder);
    const std::string expected = R"(C Folder perms=1
  core #1 Folder g=0 name=root
    V FolderTree.1
      A FolderTree.1
        link #301 FolderTree g=0
        C Folder
          core #2 Folder g=0 name=child
            A FolderTree.0 weak #301
    A FolderIcon.1
      link #201 FolderIcon g=0
      C Image
        core #21 Image g=0 picture=file(a.png,PATH/a.png) thumbnail=bytes(abc) title=sunset width=640
          A FolderMedia.0 weak #101
          A FolderIcon.0 weak #201
    V FolderMedia.1 perms=2
      A FolderMedia.1 perms=2
        link #101 FolderMedia g=0
        C Media perms=2
          core #21 again
      A FolderMedia.1 perms=2
        link #102 FolderMedia g=0
        C Media perms=2
          core #22 Video g=0 title=clip 2/U
            A FolderMedia.0 weak #102
      backup item:
        A FolderMedia.1
          backup #103 FolderMedia g=0
          C Media
)";
    // The temporary directory is known only at run time, so the literal carries a placeholder. The
    // 5 is the length of "PATH/", whose slash is replaced too because dir.path() brings its own.
    std::string withPath = expected;
    for (size_t at; (at = withPath.find("PATH/")) != std::string::npos;)
        withPath.replace(at, 5, dir.path());
    EXPECT_EQ(before, withPath);

    // A null scope sets no limit, so the copy takes in the children, the icon, the media and the
    // detached link.
    auto copy = asObject(INode(folder).clone(nullptr));
    EXPECT_EQ(GraphDump::of(copy), before);
    EXPECT_EQ(GraphDump::of(folder), before) << "the source does not change";

    // Every node and core is new; the shared image core is one core in the
    // copy, so a change through one node shows through the other.
    EXPECT_NE(copy->objCore(), folder->objCore());
    auto copiedLink = s.mediaOf(copy)->at(0);
    auto copiedImage = copiedLink->classObject();
    EXPECT_NE(copiedImage->objCore(), image->objCore());
    EXPECT_EQ(s.iconOf(copy)->classObject()->objCore(), copiedImage->objCore());
    // File infos and byte buffers are objects behind the values, so equal values are not enough:
    // the copy must hold its own instances, or a change to one graph's file would reach the other.
    EXPECT_NE(copiedImage->valueByPos(picture->positionAll()).toFileInfo(),
              image->valueByPos(picture->positionAll()).toFileInfo());
    EXPECT_NE(copiedImage->valueByPos(s.thumbnail->positionAll()).toByteBuffer(),
              image->valueByPos(s.thumbnail->positionAll()).toByteBuffer());
    // The title is written through the icon node and read through the media link, which gives
    // "dusk" only if both nodes of the copy share one core. The source image still reads "sunset".
    s.iconOf(copy)->classObject()->setValueByPos(s.title->positionAll(), IVariantEx("dusk"));
    EXPECT_EQ(copiedImage->valueByPos(s.title->positionAll()).toString(), "dusk");
    EXPECT_EQ(image->valueByPos(s.title->positionAll()).toString(), "sunset");
    // The copy's reverse links lead to the copy's cores.
    EXPECT_EQ(s.folderOf(copiedImage)->weakObjCore(), copiedLink->objCore());
    // The path goes down to the copied child, up its parent link and to the weak class object
    // there, which must refer to the copied folder and not to the source folder.
    EXPECT_EQ(s.parentOf(s.childrenOf(copy)->at(0)->classObject())->classObject()->weakObjCore(), copy->objCore());
}

// Runs clone or cloneForSave with several scopes and checks which branches arrive. The scope
// {mediaAssoc} shows the difference: clone copies two links whose class objects have no core,
// while cloneForSave brings the same links with their objects and the reverse links below them.
TEST_F(FwNodeCloneTest, ScopeLimitsTheCopyAndTheSaveCopyTakesObjectsWhole)
{
    auto folder = gallery();
    struct Case {
        const char *name;
        const char *scope;
        bool forSave;
        bool mediaLinks;  // the media links are copied
        bool mediaImage;  // the linked image has its core
        bool imageBelow;  // the reverse links below the image are there
        bool icon;        // the icon link is copied
    };
    const Case cases[] = {
        {"the media role", "Gallery::Folder{media}", false, true, true, true, false},
        {"the media links without their objects", "Gallery::Folder{mediaAssoc}", false, true, false, false, false},
        {"the save copy takes the objects with all below them", "Gallery::Folder{mediaAssoc}", true, true, true, true,
         false},
        {"the icon only", "Gallery::Folder{icon}", false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto scope = IScope::Create(s.ctx, c.scope);
        auto copy = asObject(c.forSave ? folder->cloneForSave(scope) : folder->clone(scope));
        auto media = s.mediaOf(copy);
        // The count is 2 although three links were attached, as the detached one is a backup item
        // and not part of size().
        EXPECT_EQ(media->size(), c.mediaLinks ? 2u : 0u);
        if (media->size() > 0) {
            auto linked = media->at(0)->classObject();
            EXPECT_EQ(!linked->isNull(), c.mediaImage);
            if (!linked->isNull()) {
                // Checked only when the image has a core, because the reverse link is reached
                // through the image object.
                EXPECT_EQ(s.folderOf(linked)->isWeakRef(), c.imageBelow);
            }
        }
        EXPECT_EQ(!s.iconOf(copy)->isNull(), c.icon);
        // None of the scopes names the children, so the child folder stays out of every copy,
        // including the save copy.
        EXPECT_EQ(s.childrenOf(copy)->size(), 0u);
    }
    // Media is neither Folder nor a parent of it, so the scope is refused with an exception that
    // names both classes instead of yielding an empty copy.
    const IException e = thrown([&] { folder->clone(IScope::Create(s.ctx, "Gallery::Media")); });
    EXPECT_EQ(text(e), "0|Scope class must be equal to or a parent of the node class. scope class: Media node "
                       "class: Folder|checkNodeScopeCompatibility|src/tessary/fwhelper");
}

// Covers weak references as the starting node, inside a save copy and in a list where the order of
// the items decides whether the reference can be linked to a copied core.
TEST_F(FwNodeCloneTest, WeakReferencesInCopies)
{
    auto folder = gallery();
    auto reverse = s.folderOf(image);
    ASSERT_TRUE(reverse->isWeakRef());
    EXPECT_FALSE(reverse->clone(nullptr)) << "a reverse association object has nothing to copy";
    auto saved = reverse->cloneForSave(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(static_cast<FwAssocObject &>(*saved).isNull()) << "its core is not in the copy";

    // The save copy keeps reverse links as weak references to its own cores.
    auto copy = asObject(folder->cloneForSave(nullptr));
    // The link down to the child and the child's link up to the parent must share one core in the
    // copy, #301, just as they do in the source.
    auto copiedChild = s.childrenOf(copy)->at(0)->classObject();
    auto copiedReverse = s.parentOf(copiedChild);
    ASSERT_TRUE(copiedReverse->isWeakRef());
    EXPECT_EQ(copiedReverse->weakObjCore(), s.childrenOf(copy)->at(0)->objCore());
    EXPECT_EQ(copiedReverse->classObject()->weakObjCore(), copy->objCore());

    // A weak class object refers to the copy of its core only when that was
    // copied before it, breadth first.
    for (bool ownerFirst : {true, false}) {
        // With the owner first, its copy exists by the time the weak object is copied, so the
        // reference is set. With the weak object first there is no copied core to refer to yet,
        // and its copy ends up with neither a weak reference nor an active core.
        SCOPED_TRACE(ownerFirst ? "owner first" : "owner later");
        auto owner = stored(s.media, 30);
        auto weak = FwClassObject::CreateRef(s.ctx, s.media);
        weak->setWeakObjCore(owner->objCore());
        auto list = FwClassObjectV::Create(s.ctx, s.media);
        list->add(ownerFirst ? owner : weak);
        list->add(ownerFirst ? weak : owner);
        auto copied = std::static_pointer_cast<FwClassObjectV>(list->clone(nullptr));
        // The owner and the weak object swap places between the rounds, so the indexes into the
        // copy follow the order of the add() calls above.
        auto copiedWeak = copied->at(ownerFirst ? 1 : 0);
        auto copiedOwner = copied->at(ownerFirst ? 0 : 1);
        EXPECT_EQ(copiedWeak->isWeakRef(), ownerFirst);
        EXPECT_EQ(copiedWeak->activeObjCore(), ownerFirst ? copiedOwner->objCore() : nullptr);
    }
}

// Compares an unchanged image, a video with new content and a deleted image. The save copy keeps
// the fields of unchanged content but empties them: the file keeps its name and loses its path,
// and the byte buffer stays with size 0. New content travels complete.
TEST_F(FwNodeCloneTest, SaveCopyDropsUnchangedContentButTheSourceKeepsIt)
{
    auto folder = gallery();
    // The video gets a new file and new bytes; the image's stay unchanged.
    video->setValueByPos(picture->positionAll(), file("b.png", "bbbbb"));
    // file() leaves the file's own action at ' ', as after a read, so it is set to 'U' here to
    // make the file count as changed.
    video->objCore()->attribute(picture->positionAll())->value().toFileInfo()->setAction('U');
    video->setValueByPos(s.thumbnail->positionAll(), bytes("xyz"));
    // A deleted stored object with a file in its backup core.
    auto list = s.childrenOf(child);
    auto grandChild = stored(s.folder, 3, {{s.name, IVariantEx("grand")}});
    list->Attach(grandChild, GraphSchema::storedCore(s.folderTree, 302));
    auto deleted = stored(s.image, 24, {{picture, file("c.png", "c")}, {s.thumbnail, bytes("c")}});
    // This list is not attached to the folder graph, so it is copied by its own calls further down
    // and does not appear in the dumps of the folder.
    auto icons = FwClassObjectV::Create(s.ctx, s.image);
    icons->add(deleted);
    // Deleting moves the item to the backups of the list, where its stored core is reached through
    // backupObjCore().
    icons->Delete(0);
    ASSERT_EQ(icons->backupSize(), 1u);
    // Taken after the last edit of the graph and before the copy, so a difference later on could
    // only come from cloneForSave.
    const std::string before = GraphDump::of(folder);

    auto copy = asObject(folder->cloneForSave(nullptr));
    const std::string copied = GraphDump::of(copy);
    auto copiedImage = s.mediaOf(copy)->at(0)->classObject();
    auto copiedVideo = s.mediaOf(copy)->at(1)->classObject();
    EXPECT_EQ(copiedImage->valueByPos(picture->positionAll()).toFileInfo()->filePath(), "");
    EXPECT_EQ(copiedImage->valueByPos(picture->positionAll()).toFileInfo()->fileName(), "a.png");
    EXPECT_EQ(copiedImage->valueByPos(s.thumbnail->positionAll()).toByteBuffer()->size(), 0u);
    EXPECT_EQ(copiedVideo->valueByPos(picture->positionAll()).toFileInfo()->filePath(), dir.path() + "b.png");
    EXPECT_EQ(copiedVideo->valueByPos(s.thumbnail->positionAll()).toByteBuffer()->toText(), "xyz");
    EXPECT_EQ(GraphDump::of(folder), before) << "the source keeps its files and bytes";
    EXPECT_NE(copied.find("title=sunset"), std::string::npos) << "unchanged objects travel";

    auto copiedIcons = std::static_pointer_cast<FwClassObjectV>(icons->cloneForSave(nullptr));
    ASSERT_EQ(copiedIcons->backupSize(), 1u);
    auto backup = copiedIcons->backupAt(0)->backupObjCore();
    ASSERT_TRUE(backup) << "a deleted stored object keeps its backup core";
    EXPECT_EQ(backup->value(picture->positionAll()).toFileInfo()->filePath(), "");
    EXPECT_EQ(backup->value(s.thumbnail->positionAll()).toByteBuffer()->size(), 0u);
    EXPECT_EQ(deleted->backupObjCore()->value(picture->positionAll()).toFileInfo()->filePath(), dir.path() + "c.png");
    // A plain clone carries the deleted object and its backup core along as well.
    auto copiedByClone = std::static_pointer_cast<FwClassObjectV>(icons->clone(nullptr));
    ASSERT_EQ(copiedByClone->backupSize(), 1u);
    EXPECT_TRUE(copiedByClone->backupAt(0)->backupObjCore());
}

// History lists stay with the source; the save copy gives a changed field
// that shows its history an empty list, so that the server hands the
// history back as the change leaves it.
TEST_F(FwNodeCloneTest, OnlyTheSaveCopyMarksChangedFieldsWhoseHistoryIsShown)
{
    auto folder = gallery();
    const short title = s.title->positionAll();
    // Both objects get a history with one entry, so the only difference that matters is the
    // title's action: 'U' on the video, unchanged on the image.
    for (const auto &object : {video, image}) {
        auto list = std::make_shared<FwAttrHistList>();
        list->addDataHist(new FwAttrHist(IDateTime::fromMsec(1000), IDateTime::fromMsec(2000), IVariantEx("old")));
        object->objCore()->attribute(title)->setAttrHistList(list);
    }
    ASSERT_EQ(video->objCore()->attribute(title)->action(), 'U');
    ASSERT_NE(image->objCore()->attribute(title)->action(), 'U');

    // Gives one word per media link, in link order: "none" for an attribute without a list,
    // otherwise the number of entries. "none 0" thus means no list for the image and an existing
    // but empty one for the video.
    auto listsOf = [&](const std::shared_ptr<FwNode> &copy) {
        std::string out;
        for (uint64_t i = 0; i < 2; ++i) {
            auto list = s.mediaOf(asObject(copy))->at(i)->classObject()->objCore()->attribute(title)->attrHistList();
            out += list ? std::to_string(list->count()) : std::string("none");
            out += i == 0 ? " " : "";
        }
        return out;
    };
    EXPECT_EQ(listsOf(folder->clone(nullptr)), "none none");
    EXPECT_EQ(listsOf(folder->cloneForSave(nullptr)), "none 0") << "image, then the changed video";
    EXPECT_EQ(video->objCore()->attribute(title)->attrHistList()->count(), 1) << "the source keeps its history";
}

// The offset and direction are set to values other than the defaults first, so the checks can tell
// a reset from a copied value.
TEST_F(FwNodeCloneTest, CollectionCopiesStartWithDefaultPagingAndNoParent)
{
    auto folder = gallery();
    auto cache = s.mediaOf(folder)->classObjectV();
    cache->setFetchOffset(5);
    cache->setFetchDirection(IFetchDirection::Backwards);
    auto copy = std::static_pointer_cast<FwClassObjectV>(cache->clone(nullptr));
    EXPECT_EQ(copy->fetchOffset(), 0u);
    EXPECT_EQ(copy->fetchDirection(), IFetchDirection::Forward);
    // The class object collection was copied on its own, without the association collection it
    // belongs to, so there is no parent to refer to.
    EXPECT_FALSE(copy->parentAssocV());
    ASSERT_EQ(copy->size(), 2u);
    EXPECT_EQ(copy->at(0)->objCore()->id(), 21);
    EXPECT_EQ(copy->at(0)->objCore()->typeEx(), s.image);

    // Copied from the association collection instead, the class object collection comes along and
    // its parent is the new collection, not the source. The parent id remains 1, the id of the
    // folder.
    auto links = std::static_pointer_cast<FwAssocObjectV>(s.mediaOf(folder)->clone(nullptr));
    EXPECT_EQ(links->parentId(), 1);
    EXPECT_EQ(links->classObjectV()->parentAssocV(), links);
    ASSERT_EQ(links->size(), 2u);
    EXPECT_EQ(links->backupSize(), 1u);
    EXPECT_EQ(links->classObjectV()->at(1)->objCore()->id(), 22);
}

// Adds a second file and one without a path to the gallery, then checks the order, the identity
// and the total size of the files found.
TEST_F(FwNodeCloneTest, FilesAreCollectedAndCountedOncePerCore)
{
    auto folder = gallery();
    video->setValueByPos(picture->positionAll(), file("b.png", "bbbbb"));
    auto noPath = stored(s.image, 25, {{picture, IVariantEx(IFileInfo::Create("n.png", ""))}});
    s.mediaOf(folder)->Attach(noPath, GraphSchema::storedCore(s.folderMedia, 104));

    // The list starts with an entry to show that collectFileInfos appends and leaves what is
    // already there in place.
    std::vector<std::shared_ptr<IFileInfo>> files{IFileInfo::Create("kept.png", "")};
    folder->collectFileInfos(files);
    std::vector<std::string> names;
    for (const auto &info : files)
        names.push_back(info->fileName());
    // Depth first: the last sub node first, so the media before the icon;
    // the image shared by a media link and the icon is listed once.
    EXPECT_EQ(names, (std::vector<std::string>{"kept.png", "n.png", "b.png", "a.png"}));
    EXPECT_EQ(files[3], image->valueByPos(picture->positionAll()).toFileInfo()) << "the graph's own file infos";

    // a.png has 3 bytes and b.png 5. The image is reachable through two links, and counting it per
    // node instead of per core would give 11.
    EXPECT_EQ(folder->dataVolume(), 8u) << "aaa and bbbbb; a file without path counts 0";
    EXPECT_EQ(s.folderOf(image)->dataVolume(), 0u) << "a reverse link owns nothing";
}

// Item 1 for Media is passed to a list of images, and its child item 2 must reach the icon link
// below the image. The table then covers pairs of nodes that do not fit together.
TEST_F(FwNodeCloneTest, PermissionsComeFromACompatibleGraph)
{
    auto images = FwClassObjectV::Create(s.ctx, s.image);
    auto media = FwClassObjectV::Create(s.ctx, s.media);
    auto one = s.create(s.image);
    images->add(one);
    auto stale = item(9, SIT_CLASS, s.image, -1);
    auto granted = item(1, SIT_CLASS, s.media, -1);
    auto icon = item(2, SIT_ASSOCEND, s.folderIcon, 0);
    granted->insert(0, icon);
    // Old entries are set on the image and on its icon link, so the test shows that copying
    // replaces them and does not add to them.
    one->permScopeItems() = {stale.get()};
    s.iconFolderOf(one)->permScopeItems() = {stale.get()};
    media->permScopeItems() = {granted.get()};

    // Image is a special Media, so the list may take its permissions from a Media list; the first
    // case below tries the opposite direction, which is refused.
    INode(images).copyPermissionsFrom(std::make_shared<INode>(media));
    auto ids = [](const std::shared_ptr<FwNode> &node) {
        std::vector<int> out;
        for (IScopeItem *entry : node->permScopeItems())
            out.push_back(FwNode::asFwScopeItem(entry)->id());
        return out;
    };
    EXPECT_EQ(ids(images), std::vector<int>{1});
    EXPECT_EQ(ids(one), std::vector<int>{1});
    EXPECT_EQ(ids(s.iconFolderOf(one)), std::vector<int>{2});

    const std::string refused = "0|Nodes are not compatible|FwNode::copyPermissionsFrom|src/tessary/fwnode";
    struct Case {
        const char *name;
        std::shared_ptr<FwNode> self, other;
    };
    auto folderLinks = s.mediaOf(s.create(s.folder));
    // The cases differ in one respect each: the direction of inheritance, the kind of node, the
    // association and a null source. They all end in the same message.
    const Case cases[] = {
        {"a general class takes from a special one", media, images},
        {"a class from an association", media, folderLinks},
        {"another association", folderLinks, s.iconOf(s.create(s.folder))},
        {"no other node", media, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(thrown([&] { c.self->copyPermissionsFrom(c.other); })), refused);
    }
    // The list was the receiving node in three of the refused calls and still has its own entry,
    // so the check comes before any change.
    EXPECT_EQ(ids(media), std::vector<int>{1}) << "unchanged";
}

} // namespace
