// Node-graph records: round trips compared node by node with every field,
// the order of node records, shared and weak cores, the stream form's
// golden bytes, and malformed records refused with kind 0.
#include "tessary/graph/fwnode.h"

#include "support/graphfixture.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcorev.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/roles/fwuser.h"
#include "tessary/graph/inode.h"

#include "ibytebuffer.h"
#include "idatetime.h"
#include "iistream.h"
#include "ivariant.h"

#include "tessary/graph/fwobjscopeproxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace graphfixture;
using schemafixture::StreamTask;
using schemafixture::TempDir;

namespace {

/// The graph schema with a file field "poster" (56) on Video.
struct RecordSchema : GraphSchema {
    // The member initialiser runs before the constructor body, so the field exists on the video
    // class by the time the schema is prepared.
    FwField *poster = new FwField(ctx.get(), 56, "poster", IV_FILEINFO, 0, false, video, false);
    // The root is prepared here, after the poster field has been created; prepared earlier, it
    // would not have the field to take into account.
    RecordSchema() { root->prepare(); }
};

/// Every field of every node below `root` as text, one line per node,
/// depth first in record order. Cores are labelled #1, #2, ... where first
/// met and written whole there; a later use shows the label only, so equal
/// texts mean equal sharing. File values show everything but their path.
class GraphText {
public:
    // Walks the graph with a list of pending nodes used as a stack instead of recursion: the
    // newest entry is taken, written as one line indented two spaces per level, and its children
    // are pushed. Labels belong to one call, so a core's number in one text says nothing about its
    // number in another.
    static std::string of(const FwNode *root)
    {
        GraphText t;
        t.m_pending.push_back({root, 0});
        while (!t.m_pending.empty()) {
            // The entry is copied, not bound by reference, because pop_back ends its life and
            // node() pushes onto the same vector.
            const auto [node, depth] = t.m_pending.back();
            t.m_pending.pop_back();
            t.m_out += std::string(static_cast<size_t>(depth) * 2, ' ');
            t.node(node, depth);
            t.m_out += '\n';
        }
        return t.m_out;
    }

private:
    // Appends the line of one node and pushes what hangs below it. Since the stack reverses order,
    // whatever is pushed last is written first.
    void node(const FwNode *n, int depth)
    {
        // A missing node still gets its line, so a text with a gap differs from one where the node
        // was never expected. It has no permission list to add.
        if (!n) {
            m_out += "null";
            return;
        }
        // A node may have no type, as one built with a null type; the dash keeps its line
        // readable.
        const std::string type = n->typeEx() ? n->typeEx()->name() : "-";
        switch (n->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            auto *o = static_cast<const FwClassObject *>(n);
            m_out += "C " + type + object(*o, depth);
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            auto *v = static_cast<const FwClassObjectV *>(n);
            m_out += "CV " + type + collection(*v, depth);
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            auto *a = static_cast<const FwAssocObject *>(n);
            m_out += "A " + type + " end=" + std::to_string(a->toClassPos()) +
                     " parent=" + std::to_string(a->parentId()) + object(*a, depth);
            // Pushed after object() has queued the sub nodes of the link's own core, so the linked
            // class object is written directly below the link and before those sub nodes.
            m_pending.push_back({a->classObject().get(), depth + 1});
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            auto *v = static_cast<const FwAssocObjectV *>(n);
            m_out += "AV " + type + " end=" + std::to_string(v->toClassPos()) +
                     " parent=" + std::to_string(v->parentId()) + collection(*v, depth);
            break;
        }
        // Other kinds have no known members here, so the number of the kind and the permission
        // entries are what the text can compare.
        default:
            m_out += "kind " + std::to_string(n->nodeType());
        }
        m_out += " perms=[";
        // The ids are written in list order, so two nodes with the same entries in another order
        // give different texts.
        for (IScopeItem *item : n->permScopeItems())
            m_out += std::to_string(FwNode::asFwScopeItem(item)->id()) + ";";
        m_out += "]";
    }

    std::string object(const FwObject &o, int depth)
    {
        // The weak reference, the core and the backup core are written in separate statements,
        // because core() hands out labels as it goes and the numbering must follow a fixed order.
        std::string s = o.isWeakRef() ? " weak=" + weakLabel(o.weakObjCore()) : "";
        s += " core=" + core(o.objCore(), depth);
        s += " backup=" + core(o.backupObjCore(), depth);
        return s;
    }

    // Serves both collection kinds, which share these accessors. With items a and b and one backup
    // x, the pushes are x, b, a, so a is written first, then b, then x, each followed by its own
    // subtree. Backups sit two levels deeper instead of one, which tells them apart from items in
    // the text.
    template <class V>
    std::string collection(const V &v, int depth)
    {
        // Pushed backups first, so items come out first, in index order.
        for (uint64_t i = v.backupSize(); i-- > 0;)
            m_pending.push_back({v.backupAt(i).get(), depth + 2});
        // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0
        // and an empty collection enters the loop not once.
        for (uint64_t i = v.size(); i-- > 0;)
            m_pending.push_back({v.items()[i].get(), depth + 1});
        return " size=" + std::to_string(v.size()) + " backups=" + std::to_string(v.backupSize()) +
               " offset=" + std::to_string(v.fetchOffset()) +
               " dir=" + std::to_string(static_cast<int>(v.fetchDirection()));
    }

    // Looks a label up but never assigns one: a weak reference must not count as the place where a
    // core is first met. A core not yet written shows as unseen with its id. The pointer must not
    // be null.
    std::string weakLabel(const std::shared_ptr<FwObjCore> &c) const
    {
        auto it = m_labels.find(c.get());
        return it != m_labels.end() ? "#" + std::to_string(it->second) : "unseen(" + std::to_string(c->id()) + ")";
    }

    // Writes a core in full at its first use and as a bare label afterwards. Cores are told apart
    // by address, not by id, so two cores with the same id get two labels. A core seen again
    // queues nothing, which also ends the walk on a graph that leads back to itself.
    std::string core(const std::shared_ptr<FwObjCore> &c, int depth)
    {
        if (!c)
            return "-";
        if (auto it = m_labels.find(c.get()); it != m_labels.end())
            return "#" + std::to_string(it->second);
        // Labels count from 1 in the order of first use: with two cores in the map, the next one
        // becomes #3.
        const int label = static_cast<int>(m_labels.size()) + 1;
        m_labels[c.get()] = label;
        std::string s = "#" + std::to_string(label) + "{id=" + std::to_string(c->id()) +
                        " type=" + (c->typeEx() ? c->typeEx()->name() : "-") + " attrs=[";
        // Every position is written, including attributes without a value, so a value that moved
        // to another position shows up.
        for (int pos = 0; pos < c->attrCount(); ++pos)
            s += attribute(*c, *c->attribute(pos)) + ";";
        s += "] owners=" + std::to_string(c->userOwnerId()) + "/" + std::to_string(c->groupOwnerId()) + "/" +
             std::to_string(c->backupGroupOwnerId()) + " builtIn=" + std::to_string(c->builtInFieldsUpdated()) +
             " subs=" + std::to_string(c->subAssocNodeCount()) + "}";
        // Pushed from the last to the first, so they are written in position order. Empty
        // positions get no line of their own but are still counted in subs=.
        for (int i = c->subAssocNodeCount(); i-- > 0;)
            if (auto sub = c->subAssocNode(i))
                m_pending.push_back({sub.get(), depth + 1});
        return s;
    }

    // The type number comes first, so an integer 1 and a string "1" give different texts.
    static std::string value(const FwObjCore &owner, const IVariantEx &v)
    {
        std::string s = std::to_string(v.type()) + ":";
        if (v.type() != IV_FILEINFO)
            return s + v.toString();
        // A file value is written field by field because a file that was read has a path of its
        // own. The last part, bound=, is 1 only if the file points back to the very core whose
        // attribute is being written.
        auto file = std::dynamic_pointer_cast<FwFileInfo>(v.toFileInfo());
        if (!file)
            return s + "nofile";
        return s + file->fileName() + "," + std::to_string(file->fileSize()) + "," + file->signature() + "," +
               file->action() + "," + std::to_string(file->serializeWithFile()) + ",field=" +
               std::to_string(file->field() ? file->field()->id() : 0) +
               ",obj=" + std::to_string(file->objCoreId()) + ",bound=" + std::to_string(file->objCore() == &owner);
    }

    // The action stands in quotes because a blank is one of its values. The backup value is left
    // out, since the record does not carry it. A missing history writes nothing, while an empty
    // one writes "hist()", so the two stay distinct.
    static std::string attribute(const FwObjCore &owner, const FwAttribute &a)
    {
        std::string s = value(owner, a.value()) + " '" + a.action() + "'";
        if (const auto history = a.attrHistList()) {
            s += " hist(";
            for (int i = 0; i < history->count(); ++i) {
                // Each entry is written as from..until=value, in list order, and its value goes
                // through the same function as the attribute's own.
                const auto entry = history->attrHist(i);
                s += entry->validFrom().toString() + ".." + entry->validUntil().toString() + "=" +
                     value(owner, entry->dhValue()) + ",";
            }
            s += ")";
        }
        return s;
    }

    // Holds a plain pointer, so the graph must stay alive and unchanged until the walk is over.
    struct Pending {
        const FwNode *node;
        int depth;
    };
    std::vector<Pending> m_pending;
    std::map<const FwObjCore *, int> m_labels;
    std::string m_out;
};

std::string fileContent(const std::string &path)
{
    // A file that cannot be opened gives an empty string, so a missing file shows as a difference
    // in the comparison and not as an exception.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Lower-case hex of a byte buffer.
std::string hexOf(const std::shared_ptr<IByteBuffer> &buffer, size_t limit = SIZE_MAX)
{
    // The high half of each byte is written first, so 0x2f becomes "2f". The cast to unsigned char
    // keeps the shifted value between 0 and 15 whatever the sign of the buffer's element type.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < buffer->size() && i < limit; ++i) {
        const auto byte = static_cast<unsigned char>(buffer->data()[i]);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

/// Hex of one value's encoding.
std::string hexOf(const IVariant &value)
{
    // Each value gets a fresh stream, so the result holds the bytes of this value alone and can be
    // joined with others to build an expected record.
    auto stream = IByteBufferStream::Create();
    value.serialize(stream);
    return hexOf(stream->buffer());
}

// Returns at once whatever the duration, so waits made through the hook cost the tests no time.
void noPause(std::chrono::milliseconds) {}

class FwNodeRecordTest : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last: the object in m_keep is made from this schema
    // and must go before it.
    RecordSchema s;
    TempDir dir;

    // The hook is set through a static function and so is shared by the whole process; TearDown
    // takes it back so that it does not stay in place for later tests.
    void SetUp() override { FwFileInfo::setPauseFunction(&noPause); }
    void TearDown() override { FwFileInfo::setPauseFunction(nullptr); }

    // Each call makes a new task. Most tests write and read through the same one, so reading goes
    // on from the start of what was just written.
    StreamTask task() { return StreamTask(s.ctx.get(), s.root); }

    /// A scope owned by a user of the service's role context whose root item
    /// has `itemId`; the item is returned.
    FwScopeItem *grantedItem(int itemId)
    {
        auto scope = std::make_shared<FwScope>(itemId, "s" + std::to_string(itemId), s.folder, 'P');
        // The item is given its scope as a plain pointer and the scope gets the item as its root,
        // so the two must live together.
        auto item = std::make_shared<FwScopeItem>(itemId, SIT_CLASS, s.folder, -1, scope.get());
        scope->setRootScopeItem(item);
        // The first call sets up the role context, if the service has none yet, and one user;
        // later calls add their scope to the same user. This is what makes the item's id findable
        // when a record is read.
        if (!m_user) {
            if (!s.ctx->fwRoleContext())
                s.ctx->setRoleContext(new FwRoleContext(s.ctx.get()));
            m_user = new FwUser(s.ctx.get(), 900, "reader", "", "", false);
            s.ctx->fwRoleContext()->addUser(m_user);
        }
        m_user->fwPermScopes()->addScope(scope);
        // The local shared pointers end here, so the returned pointer is good only as long as the
        // user's permission scopes hold the scope.
        return item.get();
    }

    /// A stored core whose attribute `pos` holds `v` unchanged.
    static void put(const std::shared_ptr<FwObjCore> &core, int pos, const IVariantEx &v)
    {
        // The order matters: setting a value can mark the attribute as updated, so the action is
        // put back to a blank afterwards. The other way round the 'U' could remain.
        core->attribute(pos)->setValue(v);
        core->attribute(pos)->setAction(' ');
    }

    std::string writeFile(const std::string &name, const std::string &content)
    {
        // The name is appended directly, so the directory's path has to end in a separator.
        const std::string path = dir.path() + name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::shared_ptr<FwClassObject> m_keep; // keeps a weakly referred core alive

private:
    // Made by the first grantedItem() call and kept only for reuse; the fixture does not delete
    // it.
    FwUser *m_user = nullptr;
};

// Two roots share the core of an image: a folder that links the image with
// a history on its title, a video with an attached file, a detached stored
// link kept as backup, owners, an updated attribute and permission entries;
// and a second root bound to the image's core.
TEST_F(FwNodeRecordTest, NodeListWithTwoRootsSharingACoreRoundTripsEveryField)
{
    // Each part of the graph below is there to put something in the record that GraphText can
    // compare, so a field lost on the way changes the text.
    auto folder = s.stored(s.folder, 100);
    put(folder->objCore(), s.name->positionAll(), "Root");
    folder->objCore()->attribute(s.name->positionAll())->setValue(std::string("Root renamed")); // 'U' with a backup
    folder->objCore()->setUserOwnerId(3);
    folder->objCore()->setBackupGroupOwnerId(2);
    folder->objCore()->setGroupOwnerId(4); // sets the built-in flag
    folder->permScopeItems().push_back(grantedItem(501));
    folder->permScopeItems().push_back(grantedItem(502));

    auto image = s.stored(s.image, 200);
    put(image->objCore(), s.title->positionAll(), "Sunset");
    put(image->objCore(), s.width->positionAll(), 640);
    // Two entries that meet at 2000 ms: their bounds, values and order all appear in the text of
    // the title attribute.
    auto history = std::make_shared<FwAttrHistList>();
    history->addDataHist(new FwAttrHist(IDateTime::fromMsec(1000), IDateTime::fromMsec(2000), IVariantEx("Dawn")));
    history->addDataHist(new FwAttrHist(IDateTime::fromMsec(2000), IDateTime::fromMsec(3000), IVariantEx("Noon")));
    image->objCore()->attribute(s.title->positionAll())->setAttrHistList(history);

    auto video = s.stored(s.video, 210);
    auto poster = std::make_shared<FwFileInfo>();
    ASSERT_TRUE(poster->setFilePath(writeFile("poster.png", "PNG bytes of the poster"), true));
    // Set through the core and not through put(), so nothing puts the attribute's action back to a
    // blank here.
    video->objCore()->setValue(s.poster->positionAll(), IVariantEx(std::shared_ptr<IFileInfo>(poster)));
    put(video->objCore(), s.duration->positionAll(), 12.5);

    auto media = s.mediaOf(folder);
    auto link = media->Attach(image, GraphSchema::storedCore(s.folderMedia, 300));
    // The position belongs to the link, not to the image, so this checks that values on a link's
    // core travel too.
    put(link->objCore(), s.position->positionAll(), 1);
    media->Attach(video, GraphSchema::storedCore(s.folderMedia, 301));
    // Attached only to be detached again: it stands at index 2, after the image and the video, and
    // leaves two items and one backup behind.
    media->Attach(s.stored(s.image, 202), GraphSchema::storedCore(s.folderMedia, 302));
    media->Detach(2); // the stored link becomes a backup
    media->setFetchOffset(40);
    media->setFetchDirection(IFetchDirection::Backwards);

    // This object is bound to the same core object and not to an equal copy, so the pointer
    // comparison further down has a meaning.
    auto second = FwClassObject::CreateRef(s.ctx, s.image);
    second->setObjCore(image->objCore());

    FwNodeV roots;
    roots.addNode(folder);
    roots.addNode(second);
    StreamTask t = task();
    roots.serialize(&t.task);
    const std::shared_ptr<FwNodeV> read = FwNodeV::deserialize(&t.task);

    // The reader must take exactly what the writer produced; bytes left over would mean that the
    // two disagree about the format.
    EXPECT_EQ(t.stream->available(), 0u);
    ASSERT_EQ(read->size(), 2u);
    // Every text starts its labels anew, so comparing root by root cannot show that a core is
    // shared between the roots. The pointer comparison below does that.
    EXPECT_EQ(GraphText::of(read->at(0).get()), GraphText::of(folder.get()));
    EXPECT_EQ(GraphText::of(read->at(1).get()), GraphText::of(second.get()));

    auto readFolder = std::static_pointer_cast<FwClassObject>(read->at(0));
    auto readSecond = std::static_pointer_cast<FwClassObject>(read->at(1));
    auto readMedia = s.mediaOf(readFolder);
    ASSERT_EQ(readMedia->size(), 2u);
    EXPECT_EQ(readSecond->objCore(), readMedia->at(0)->classObject()->objCore()) << "one core object again";
    // Checked on its own because GraphText leaves backup values out. The 'U' does travel, so the
    // attribute read is marked as updated but has nothing to go back to.
    EXPECT_TRUE(readFolder->objCore()->attribute(s.name->positionAll())->backupValue().isEmpty()) << "backups do not travel";
    EXPECT_EQ(readFolder->objCore()->attribute(s.name->positionAll())->action(), 'U');

    // Index 1 is the video, since the image was attached first.
    auto file = std::dynamic_pointer_cast<FwFileInfo>(
        readMedia->at(1)->classObject()->objCore()->value(s.poster->positionAll()).toFileInfo());
    ASSERT_TRUE(file);
    // The read file lies at another path but has the same content, so the bytes came with the
    // record and the original file was not simply referred to.
    EXPECT_NE(file->filePath(), poster->filePath());
    EXPECT_EQ(fileContent(file->filePath()), "PNG bytes of the poster");
}

TEST_F(FwNodeRecordTest, ACoreSharedWithinOneGraphIsWrittenOnceAndReferredToById)
{
    // The collection's first item holds the core of the second item's icon.
    // Items are written last first, so the icon's core travels with the
    // second item's record (after the link core and the folder's core that
    // its reverse object refers to weakly) and the first item refers to it.
    auto folders = FwClassObjectV::Create(s.ctx, s.folder);
    // Three cores are involved: folder 1, image 2 and link 3. The alias goes in at index 0 and the
    // folder at index 1, so the order in the collection is the reverse of the order in the record.
    auto folder = s.stored(s.folder, 1);
    auto image = s.stored(s.image, 2);
    s.iconOf(folder)->Attach(image, GraphSchema::storedCore(s.folderIcon, 3));
    auto alias = FwClassObject::CreateRef(s.ctx, s.image);
    alias->setObjCore(image->objCore());
    folders->add(alias);
    folders->add(folder);

    // The writer fills this list as it goes. Besides the count, it shows the order in which class
    // object cores were written.
    auto cores = std::make_shared<FwObjCoreV>();
    StreamTask t = task();
    folders->serialize(&t.task, cores);
    // Link core 3 is not listed, and image core 2 is listed once although both the alias and the
    // icon use it.
    ASSERT_EQ(cores->count(), 2u) << "class object cores only, each once";
    // The folder comes first because it is the last item, and the image follows from inside the
    // folder's record, before the alias is reached.
    EXPECT_EQ(cores->at(0), folder->objCore());
    EXPECT_EQ(cores->at(1), image->objCore());

    auto read = std::static_pointer_cast<FwClassObjectV>(FwNode::deserialize(&t.task, nullptr));
    EXPECT_EQ(t.stream->available(), 0u);
    EXPECT_EQ(GraphText::of(read.get()), GraphText::of(folders.get()));
    // The texts already agree on the sharing; this states it directly as one core object behind
    // two class objects.
    EXPECT_EQ(read->at(0)->objCore(), s.iconOf(read->at(1))->classObject()->objCore());
}

TEST_F(FwNodeRecordTest, ItemsFollowTheirCollectionLastFirstAfterTheBackups)
{
    auto images = FwClassObjectV::Create(s.ctx, s.image);
    for (int64_t id : {11, 12, 13})
        images->add(s.stored(s.image, id));
    // Added last, yet expected first in the record: backups go before all items, whatever the
    // order of the calls.
    images->addBackup(s.stored(s.image, 14));
    auto cores = std::make_shared<FwObjCoreV>();
    StreamTask t = task();
    images->serialize(&t.task, cores);
    std::string order;
    // The list of cores is in writing order, so it stands in for the order of the node records:
    // backup 14, then the items from index 2 down to 0.
    for (uint64_t i = 0; i < cores->count(); ++i)
        order += std::to_string(cores->at(i)->id()) + " ";
    EXPECT_EQ(order, "14 13 12 11 ");
}

TEST_F(FwNodeRecordTest, WeakReferencesFindTheCoresReadBeforeThem)
{
    // The child's reverse object refers weakly to the link core and to the
    // parent's core; both are read before it.
    auto parent = s.stored(s.folder, 1);
    auto child = s.stored(s.folder, 2);
    // Attaching also gives the child a reverse object that points back at the link and the parent.
    // Those references are weak, as strong ones would close a cycle.
    s.childrenOf(parent)->Attach(child, GraphSchema::storedCore(s.folderTree, 3));
    StreamTask t = task();
    parent->serialize(&t.task, nullptr);
    auto read = std::static_pointer_cast<FwClassObject>(FwNode::deserialize(&t.task, nullptr));

    EXPECT_EQ(GraphText::of(read.get()), GraphText::of(parent.get()));
    auto readChild = s.childrenOf(read)->at(0)->classObject();
    auto reverse = s.parentOf(readChild);
    EXPECT_TRUE(reverse->isWeakRef());
    // Compared as pointers: the reverse object must point to the link core and the parent core of
    // the graph just read, not to cores that merely have the same ids.
    EXPECT_EQ(reverse->weakObjCore(), s.childrenOf(read)->at(0)->objCore());
    EXPECT_EQ(reverse->classObject()->weakObjCore(), read->objCore());
}

TEST_F(FwNodeRecordTest, PermissionEntriesAreFoundInTheRoleContextOrSkipped)
{
    auto folder = s.stored(s.folder, 1);
    // This scope is never added to a user, so id 777 cannot be found by the reader. The local
    // pointers keep the item alive while it is written.
    auto stray = std::make_shared<FwScope>(77, "stray", s.folder, 'P');
    auto unknown = std::make_shared<FwScopeItem>(777, SIT_CLASS, s.folder, -1, stray.get());
    // The unknown item stands in the middle, so the test also shows that skipping it disturbs
    // neither the entry after it nor the order.
    folder->permScopeItems() = {grantedItem(501), unknown.get(), grantedItem(502)};
    StreamTask t = task();
    folder->serialize(&t.task, nullptr);
    auto read = FwNode::deserialize(&t.task, nullptr);
    std::string ids;
    for (IScopeItem *item : read->permScopeItems())
        ids += std::to_string(FwNode::asFwScopeItem(item)->id()) + " ";
    EXPECT_EQ(ids, "501 502 ");
}

// What a peer sends to the server carries no permissions: the ids are read
// and dropped on every node, and the rest of the record reads on.
TEST_F(FwNodeRecordTest, PermissionEntriesFromAPeerAreDropped)
{
    auto folder = s.stored(s.folder, 1);
    // Both items are known to the role context, so if they are missing after reading, it is the
    // peer flag that dropped them and not a failed lookup.
    folder->permScopeItems() = {grantedItem(501), grantedItem(502)};
    StreamTask t = task();
    folder->serialize(&t.task, nullptr);
    // Set only after writing, so the record does contain the ids and the flag acts on the reader
    // alone.
    t.task.p()->setReceivesFromPeer(true);
    auto read = FwNode::deserialize(&t.task, nullptr);
    ASSERT_NE(read, nullptr);
    std::string perms;
    // Adds the number of entries of each visited node. The expected text is a zero for each of
    // them, for example "000" for three nodes, so the number of visited nodes need not be known
    // here.
    read->nodeIterator([&](FwNode *node) { perms += std::to_string(node->permScopeItems().size()); });
    EXPECT_EQ(perms, std::string(perms.size(), '0'));
    EXPECT_EQ(std::static_pointer_cast<FwClassObject>(read)->id(), 1);
}

TEST_F(FwNodeRecordTest, ACoreWithIdZeroIsWrittenInFullEachTime)
{
    // In the record, id 0 at the place of a reference means that a core record follows. A core
    // whose own id is 0 can therefore not be referred to, and both objects write it whole.
    auto core = FwObjCore::makeShared(0, s.image);
    put(core, s.title->positionAll(), "zero");
    auto images = FwClassObjectV::Create(s.ctx, s.image);
    for (int i = 0; i < 2; ++i) {
        auto object = FwClassObject::CreateRef(s.ctx, s.image);
        object->setObjCore(core);
        images->add(object);
    }
    StreamTask t = task();
    images->serialize(&t.task, nullptr);
    auto read = std::static_pointer_cast<FwClassObjectV>(FwNode::deserialize(&t.task, nullptr));
    EXPECT_EQ(t.stream->available(), 0u);
    ASSERT_EQ(read->size(), 2u);
    ASSERT_TRUE(read->at(0)->objCore() && read->at(1)->objCore());
    // The sharing is lost by design of the format: one core went in, two equal ones come out.
    EXPECT_NE(read->at(0)->objCore(), read->at(1)->objCore()) << "each use carries its own record";
    for (uint64_t i = 0; i < 2; ++i)
        EXPECT_EQ(read->at(i)->objCore()->value(s.title->positionAll()).toString(), "zero");
}

TEST_F(FwNodeRecordTest, AStrongCycleIsRefusedByTheReaderOrForIdZeroByTheWriter)
{
    struct Case {
        const char *name;
        int64_t id;
        const char *error;
    };
    // The two cases differ only in the id of the core on the cycle, and that decides which side
    // notices it: with id 5 the writer can put down a reference, with id 0 it has none to write.
    const Case cases[] = {
        {"stored core: written with a reference, which the reader refuses", 5,
         "0|Object core 5 is referred to strongly from below itself, which closes a cycle|"
         "FwNode::deserialize|src/tessary/fwnode"},
        {"id 0 cannot be referred to", 0,
         "0|Object core 0 lies on a cycle of the graph and cannot be written|FwNode::serialize|src/tessary/fwnode"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder whose child's linked class object holds the folder's own
        // core strongly: a cycle that attaching never makes.
        auto folder = FwClassObject::CreateRef(s.ctx, s.folder);
        folder->setObjCore(FwObjCore::makeShared(c.id, s.folder));
        // The chain built here is folder, its core, the children collection, this link, the link's
        // class object and back to the folder's core. It is added with add() so that the strong
        // core set here stays as it is.
        auto link = FwAssocObject::makeShared(s.ctx.get(), s.folderTree, 1);
        link->setObjCore(GraphSchema::storedCore(s.folderTree, 9));
        link->classObject()->setObjCore(folder->objCore());
        s.childrenOf(folder)->add(link);

        StreamTask t = task();
        if (c.id == 0) {
            // Nothing is read in this case, since writing already fails.
            EXPECT_EQ(text(thrown([&] { folder->serialize(&t.task, nullptr); })), c.error);
        } else {
            folder->serialize(&t.task, nullptr);
            EXPECT_EQ(text(thrown([&] { FwNode::deserialize(&t.task, nullptr); })), c.error);
        }
        // The cores hold each other through shared pointers, so without this step they would never
        // be released. The checks above are EXPECTs, so a mismatch still reaches this line.
        s.childrenOf(folder)->removeAt(0); // break the cycle so that it can be freed
    }
}

TEST_F(FwNodeRecordTest, EdgeRecordsAsWholeBytes)
{
    // The expected records are put together from the encodings of single values, so the cases fix
    // the order and type of the values and leave the encoding itself to the golden test.
    const std::string folderType = hexOf(IVariant(s.folder->typeId()));
    const std::string f = hexOf(IVariant(false)), zero = hexOf(IVariant(0));
    struct Case {
        const char *name;
        // Called inside the loop, so each node is built just before it is written.
        std::function<std::shared_ptr<FwNode>()> make;
        std::string bytes;
    };
    // A node kind outside 1 to 4: its kind and its permission entries only.
    struct OtherNode : FwNode {
        // Has no type, so the record shows that nothing is written for it between its kind and its
        // permission entries.
        explicit OtherNode(IServiceCtx *ctx) : FwNode(ctx, 9, nullptr) {}
        bool updated() const override { return false; }
        uint64_t dataSize() const override { return 0; }
    };
    // The three zeros of the first case are no core, no backup core and no permission entries. The
    // weak case has only two, because the id 42 takes the place of the core part.
    const Case cases[] = {
        {"class object without cores", [&] { return FwClassObject::CreateRef(s.ctx, s.folder); },
         hexOf(IVariant(char(1))) + folderType + f + zero + zero + zero},
        {"weak class object: only the core's id",
         [&] {
             auto object = FwClassObject::CreateRef(s.ctx, s.folder);
             auto core = s.stored(s.folder, 42); // kept alive below
             object->setWeakObjCore(core->objCore());
             // Without this the only owner of the core would end with the lambda, and the weak
             // reference would be empty before it is written.
             m_keep = core;
             return object;
         },
         hexOf(IVariant(char(1))) + folderType + hexOf(IVariant(true)) + hexOf(IVariant(int64_t(42))) + zero + zero},
        {"other node kind", [&] {
             auto node = std::make_shared<OtherNode>(s.ctx.get());
             node->permScopeItems().push_back(grantedItem(503));
             return node;
         },
         hexOf(IVariant(char(9))) + hexOf(IVariant(1)) + hexOf(IVariant(503))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamTask t = task();
        c.make()->serialize(&t.task, nullptr);
        EXPECT_EQ(t.hex(), c.bytes);
    }
}

TEST_F(FwNodeRecordTest, WeakReferenceToACoreLaterInTheRecordIsSettledAtItsEnd)
{
    // Items are written last first: the weak second item comes before the
    // core of the first, as a back reference between read objects does.
    auto folders = FwClassObjectV::Create(s.ctx, s.folder);
    auto folder = s.stored(s.folder, 1);
    folders->add(folder);
    auto back = FwClassObject::CreateRef(s.ctx, s.folder);
    back->setWeakObjCore(folder->objCore());
    folders->add(back);
    StreamTask t = task();
    folders->serialize(&t.task, nullptr);
    // At the time the weak item is read, no core with id 1 exists yet, so the reader has to
    // remember the id and fill in the reference once the whole record is read.
    auto read = std::static_pointer_cast<FwClassObjectV>(FwNode::deserialize(&t.task, nullptr));

    EXPECT_EQ(GraphText::of(read.get()), GraphText::of(folders.get()));
    ASSERT_EQ(read->size(), 2u);
    EXPECT_TRUE(read->at(1)->isWeakRef());
    // The reference must lead to the core of the item that was read, the same object and not one
    // made for the weak item.
    EXPECT_EQ(read->at(1)->weakObjCore(), read->at(0)->objCore());
}

TEST_F(FwNodeRecordTest, AWeakReferenceWithoutItsCoreComesBackNull)
{
    // Stays alive for the whole test, so the writer does find the id 42; it is the reader that
    // meets no core with this id.
    auto owner = s.stored(s.folder, 42);
    auto object = FwClassObject::CreateRef(s.ctx, s.folder);
    object->setWeakObjCore(owner->objCore());
    StreamTask t = task();
    object->serialize(&t.task, nullptr);
    auto read = std::static_pointer_cast<FwClassObject>(FwNode::deserialize(&t.task, nullptr));
    // An unresolved reference is no error: the object comes back without a core and no longer
    // counts as weak, but it keeps its class.
    EXPECT_TRUE(read->isNull());
    EXPECT_FALSE(read->isWeakRef());
    EXPECT_EQ(read->typeEx(), s.folder);
}

// The stream form of a stored folder named "a": version, node kind, class,
// weak flag, core flag, reference 0 and the core record up to its first
// sub-association node count.
TEST_F(FwNodeRecordTest, StreamFormGoldenPrefix)
{
    // The golden bytes contain this id as a constant, so a changed id stops the test here and not
    // in a long hex difference. As 64 bits it is ffffffffdc43d925, which written low byte first
    // gives the 25d943dcffffffff below.
    ASSERT_EQ(s.folder->typeId(), -599533275);
    auto folder = s.stored(s.folder, 7);
    put(folder->objCore(), s.name->positionAll(), "a");
    folder->objCore()->setUserOwnerId(1);
    // Setting the group owner also sets the built-in flag, which is why the golden bytes have true
    // for it.
    folder->objCore()->setGroupOwnerId(2);
    auto stream = IByteBufferStream::Create();
    // Unlike the task form used elsewhere, which starts with the node kind, this form puts the
    // schema version in front.
    INode(folder).serialize(stream);

    // Each value is one type byte followed by its content, low byte first: "0201000000" is type 02
    // with the integer 1. An empty value is the type byte 00 alone, and a string has its length
    // before its characters.
    const std::string golden =
        "0201000000"                  // int 1, object schema version
        "0701"                        // char 1, class object
        "0325d943dcffffffff"          // int64 type id of Folder
        "0600"                        // bool false, not weak
        "0201000000"                  // int 1, has a core
        "030000000000000000"          // int64 0, a core record follows
        "030700000000000000"          // core id 7
        "0325d943dcffffffff"          // its type id
        "010400"                      // short 4 attributes
        "00" "0720" "0200000000"      // validFrom: empty, ' ', no history
        "00" "0720" "0200000000"      // validUntil
        "00" "0720" "0200000000"      // updateTS
        "090100000061" "0720" "0200000000" // name "a"
        "0201000000"                  // user owner 1
        "0202000000"                  // group owner 2
        "0200000000"                  // backup group owner 0
        "0601"                        // built-in fields updated
        "0204000000";                 // 4 sub-association nodes
    const std::string written = hexOf(stream->buffer());
    // Only the beginning is compared, as the records of the sub nodes follow it. The whole text is
    // printed if the check fails.
    EXPECT_EQ(written.substr(0, golden.size()), golden) << written;

    // Reading starts again at the first byte, so the version is read back as well.
    stream->setReadPosition(0);
    auto read = INode::deserialize(stream, s.ctx);
    EXPECT_EQ(GraphText::of(read.get()), GraphText::of(folder.get()));
}

// Every truncation of a record and every single flipped byte: the reader
// either reads a graph or throws an IException, never anything else (run
// under the sanitizers, also no memory error). The stream's limit keeps
// corrupted counts small.
TEST_F(FwNodeRecordTest, TruncatedOrCorruptedRecordsFailCleanly)
{
    // The graph is small because every byte of it costs two complete reads, but it contains links,
    // weak back references and two kinds of collections.
    auto folder = s.stored(s.folder, 1);
    put(folder->objCore(), s.name->positionAll(), "Top");
    s.childrenOf(folder)->Attach(s.stored(s.folder, 2), GraphSchema::storedCore(s.folderTree, 3));
    s.mediaOf(folder)->Attach(s.stored(s.image, 4), GraphSchema::storedCore(s.folderMedia, 5));
    StreamTask original = task();
    folder->serialize(&original.task, nullptr);
    const std::shared_ptr<IByteBuffer> bytes = original.stream->buffer();

    // Reads the first `size` bytes with the byte at `flipped` inverted. An index at or above the
    // size flips nothing, so SIZE_MAX stands for undamaged bytes. Errors are turned into words so
    // that the loops can compare them.
    auto readBack = [&](size_t size, size_t flipped) -> std::string {
        auto copy = IByteBuffer::Create(bytes->data(), size);
        if (flipped < size)
            copy->data()[flipped] = static_cast<uint8_t>(copy->data()[flipped] ^ 0xff);
        StreamTask t = task();
        // The task is new for each read, so nothing from an earlier damaged record carries over.
        t.task.p()->setIStream(IByteBufferStream::Create(copy));
        t.task.p()->istream()->setMaxLength(1024);
        try {
            FwNode::deserialize(&t.task, nullptr);
            return "read";
        } catch (const IException &) {
            return "refused";
        } catch (...) {
            return "other exception";
        }
    };
    // The intact record has to pass under the same limit of 1024, otherwise a "refused" below
    // would say nothing about the damage.
    ASSERT_EQ(readBack(bytes->size(), SIZE_MAX), "read");
    // Starts with the empty record and ends one byte short of the whole. All of these must be
    // refused, since no record has a part at its end that may be left out.
    for (size_t size = 0; size < bytes->size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        ASSERT_EQ(readBack(size, SIZE_MAX), "refused");
    }
    for (size_t pos = 0; pos < bytes->size(); ++pos) {
        SCOPED_TRACE("flipped byte " + std::to_string(pos));
        // Here "read" is accepted too: an inverted byte may yield another value that is still
        // valid, for instance in an id or a text.
        ASSERT_NE(readBack(bytes->size(), pos), "other exception");
    }
}

TEST_F(FwNodeRecordTest, MalformedRecordsAreRefusedWithKindZero)
{
    const int64_t folderType = s.folder->typeId();
    const int64_t mediaType = s.media->typeId();
    const int64_t iconType = s.folderIcon->typeId();
    // An empty attribute: value, action, no history.
    auto emptyAttribute = [](const std::shared_ptr<IIStream> &out) {
        // Three values: an empty value, the blank action and 0 for no history. It matches the form
        // in which the golden record shows an empty attribute.
        IVariant().serialize(out);
        IVariant(' ').serialize(out);
        IVariant(0).serialize(out);
    };
    // A root folder with a core record of `attrs` attributes, the owners and
    // `subs` sub nodes.
    auto folderRecord = [=](const std::shared_ptr<IIStream> &out, short attrs, int subs) {
        // In order: node kind, class, not weak, has a core, 0 for a core record that follows, core
        // id 5, the core's type and the number of attributes.
        for (const IVariant &v : {IVariant(char(1)), IVariant(folderType), IVariant(false), IVariant(1),
                                  IVariant(int64_t(0)), IVariant(int64_t(5)), IVariant(folderType), IVariant(attrs)})
            v.serialize(out);
        for (short i = 0; i < attrs; ++i)
            emptyAttribute(out);
        // User owner, group owner, backup group owner, the built-in flag and the number of sub
        // nodes. No sub node records follow, so this serves cases refused by the time that count
        // is read.
        for (const IVariant &v : {IVariant(0), IVariant(0), IVariant(0), IVariant(false), IVariant(subs)})
            v.serialize(out);
    };
    // Takes and captures the values by copy, so the returned function can be called in the loop
    // long after the list it was made from is gone.
    auto values = [](std::vector<IVariant> vs) {
        return [vs](const std::shared_ptr<IIStream> &out) {
            for (const IVariant &v : vs)
                v.serialize(out);
        };
    };
    const std::string node = "|FwNode::deserialize|src/tessary/fwnode";
    // Errors found while a core is read come from a lambda inside deserialize, and the error text
    // names that function, so these cases need an ending of their own.
    const std::string core = "|FwNode::deserialize::<lambda_1>::operator ()|src/tessary/fwnode";
    struct Case {
        const char *name;
        std::function<void(const std::shared_ptr<IIStream> &)> write;
        uint64_t limit;
        std::string error;
    };
    // Each record stops at or shortly after the value that is refused, so the expected message
    // also shows that the reader objects there and does not read on. The default limit is
    // 268435456, or 1 << 28, far below the count of 1 << 40.
    const Case cases[] = {
        {"root of kind 0", values({IVariant(char(0))}), IIStream::DEFAULT_MAX_LENGTH,
         "0|Node kind 0 cannot stand at the root of a node graph" + node},
        {"root of kind 5", values({IVariant(char(5)), IVariant(0)}), IIStream::DEFAULT_MAX_LENGTH,
         "0|Node kind 5 cannot stand at the root of a node graph" + node},
        {"association object where its class object stands",
         values({IVariant(char(3)), IVariant(iconType), IVariant(short(1)), IVariant(int64_t(0)), IVariant(false),
                 IVariant(0), IVariant(0), IVariant(0), IVariant(char(3))}),
         IIStream::DEFAULT_MAX_LENGTH, "0|Node kind 3 read where a node of kind 1 stands" + node},
        {"association end 2", values({IVariant(char(4)), IVariant(iconType), IVariant(short(2))}),
         IIStream::DEFAULT_MAX_LENGTH, "0|Association end 2 is neither 0 nor 1" + node},
        {"unknown association",
         values({IVariant(char(3)), IVariant(int64_t(999)), IVariant(short(0)), IVariant(int64_t(0))}),
         IIStream::DEFAULT_MAX_LENGTH, "0|Association with type id 999 was not found" + node},
        {"item count above the default limit",
         values({IVariant(char(2)), IVariant(mediaType), IVariant(uint64_t(1) << 40)}), IIStream::DEFAULT_MAX_LENGTH,
         "0|Item count 1099511627776 exceeds limit 268435456" + node},
        {"item count above a set limit", values({IVariant(char(2)), IVariant(mediaType), IVariant(uint64_t(3))}), 2,
         "0|Item count 3 exceeds limit 2" + node},
        {"negative backup count",
         values({IVariant(char(2)), IVariant(mediaType), IVariant(uint64_t(0)), IVariant(int64_t(-1))}),
         IIStream::DEFAULT_MAX_LENGTH, "0|Backup item count -1 is negative" + node},
        {"permission count above the limit",
         values({IVariant(char(2)), IVariant(mediaType), IVariant(uint64_t(0)), IVariant(uint64_t(0)),
                 IVariant(uint64_t(0)), IVariant(0), IVariant(5)}),
         4, "0|Permission scope item count 5 exceeds limit 4" + node},
        {"history entry count above the limit",
         [=](const std::shared_ptr<IIStream> &out) {
             // A folder core up to its first attribute: an empty value, a blank action, 1 for a
             // history that is present, then its entry count. The count of 70000 lies above the
             // limit of 65536 set for this case.
             values({IVariant(char(1)), IVariant(folderType), IVariant(false), IVariant(1), IVariant(int64_t(0)),
                     IVariant(int64_t(5)), IVariant(folderType), IVariant(short(4)), IVariant(), IVariant(' '),
                     IVariant(1), IVariant(70000)})(out);
         },
         65536, "0|History entry count 70000 exceeds limit 65536" + node},
        {"unknown core type",
         values({IVariant(char(1)), IVariant(folderType), IVariant(false), IVariant(1), IVariant(int64_t(0)),
                 IVariant(int64_t(5)), IVariant(int64_t(999))}),
         IIStream::DEFAULT_MAX_LENGTH, "0|TypeEx with type id 999 was not found" + core},
        {"attribute count differs", [=](const auto &out) { folderRecord(out, 3, 4); }, IIStream::DEFAULT_MAX_LENGTH,
         "0|Attribute count mismatch typeex attribute count 4 object attribute count 3" + core},
        {"sub-node count differs", [=](const auto &out) { folderRecord(out, 4, 3); }, IIStream::DEFAULT_MAX_LENGTH,
         "0|Association count mismatch 4 object association count 3" + core},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamTask t = task();
        c.write(t.stream);
        // Set after writing, so it applies to the reading that follows.
        t.stream->setMaxLength(c.limit);
        EXPECT_EQ(text(thrown([&] { FwNode::deserialize(&t.task, nullptr); })), c.error);
    }

    {
        SCOPED_TRACE("root count above the limit");
        StreamTask t = task();
        // The count alone is enough: 10 is above the limit of 9, so the list is refused before any
        // root is read.
        IVariant(uint64_t(10)).serialize(t.stream);
        t.stream->setMaxLength(9);
        EXPECT_EQ(text(thrown([&] { FwNodeV::deserialize(&t.task); })),
                  "0|Root count 10 exceeds limit 9|FwNodeV::deserialize|src/tessary/fwnode");
    }
    {
        SCOPED_TRACE("no service context");
        StreamTask t(nullptr, s.root);
        // The counts fit the folder class, with 4 attributes and 4 sub nodes, so the missing
        // context is what the reader objects to.
        folderRecord(t.stream, 4, 4);
        EXPECT_EQ(text(thrown([&] { FwNode::deserialize(&t.task, nullptr); })),
                  "0|The task has no service context to read the node graph in" + node);
    }
}

} // namespace

// An object of the scope-proxy class comes back with a scope-proxy core, as
// every such object has, holding its scope id but no scope (the scope does
// not travel in the record), so a reader of the proxy's scope sees none.
TEST_F(FwNodeRecordTest, AScopeProxyObjectIsReadWithAScopeProxyCore)
{
    // The class is looked up by its fixed id -4, and the checked cast gives null if the schema has
    // none or it is of another type.
    auto *proxyClass = dynamic_cast<FwClass *>(s.root->findClassById(-4));
    ASSERT_NE(proxyClass, nullptr);
    auto object = FwClassObject::Create(s.ctx, proxyClass);
    auto core = std::make_shared<FwObjScopeProxy>(5, proxyClass);
    // Differs from the core's own id 5, so a mix-up of the two ids would show.
    core->setScopeId(42);
    object->setObjCore(core);
    StreamTask t = task();
    object->serialize(&t.task, nullptr);
    auto read = std::static_pointer_cast<FwClassObject>(FwNode::deserialize(&t.task, nullptr));
    ASSERT_NE(read->objCore(), nullptr);
    const auto *proxy = static_cast<const FwObjScopeProxy *>(read->objCore().get());
    EXPECT_EQ(proxy->scopeId(), 42);
    // Only the id came with the record, so there is no scope, and the id map asked for through the
    // proxy is empty.
    EXPECT_EQ(proxy->scope(), nullptr);
    EXPECT_TRUE(proxy->scopeIdMap().scopeIds.empty());
}
