// The text dump of node graphs, compared as whole text.
#include "tessary/graph/fwnode.h"

#include "support/graphfixture.h"

#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/graph/inode.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace graphfixture;

namespace {

/// The graph schema with a one-to-one association "Tagging" (34) between
/// Video "Video" and Image "Image", whose role names equal the class names.
struct DumpSchema : GraphSchema {
    FwAssociation *tagging =
        new FwAssociation(ctx.get(), 34, "Tagging", false, video, "Video", FwMultiplicity(0, 1), false, image,
                          "Image", FwMultiplicity(0, 1), false, false, false);
    // Members are initialised in the order of their declaration, so tagging has to stand above
    // this line, which uses it. The generalization places Tagging below IAssocObject.
    FwGeneralization *taggingGen =
        new FwGeneralization(ctx.get(), 48, "IAssocObject<-Tagging", iAssocObject, tagging, false);
    // Runs after both members exist, so the added association is known when the schema is
    // prepared.
    DumpSchema() { root->prepare(); }
};

// Provides two permission entries with the ids 3 and 12, which the dumps print as "PermIDs
// [3,12]", and a helper for filling cores with stored values.
class FwNodeDumpTest : public ::testing::Test {
protected:
    DumpSchema s;
    // Declared before the items, which take its raw pointer; members are destroyed in reverse
    // order, so the scope also outlives them.
    std::shared_ptr<FwScope> scope = std::make_shared<FwScope>(1, "perms", s.folder, 'P');
    std::shared_ptr<FwScopeItem> item3 = std::make_shared<FwScopeItem>(3, SIT_CLASS, s.folder, -1, scope.get());
    std::shared_ptr<FwScopeItem> item12 = std::make_shared<FwScopeItem>(12, SIT_CLASS, s.folder, -1, scope.get());

    // The action is set last, so the attribute ends up unchanged whatever setting the value did to
    // it.
    static void put(const std::shared_ptr<FwObjCore> &core, int pos, const IVariantEx &v)
    {
        core->attribute(pos)->setValue(v);
        core->attribute(pos)->setAction(' ');
    }
};

// A stored folder with permission entries, one media link to an image and
// one detached stored link kept as backup.
TEST_F(FwNodeDumpTest, SmallGraphAsWholeText)
{
    auto folder = s.stored(s.folder, 100);
    put(folder->objCore(), s.name->positionAll(), "Root");
    auto image = s.stored(s.image, 200);
    put(image->objCore(), s.title->positionAll(), "Sunset");
    put(image->objCore(), s.width->positionAll(), 640);
    auto media = s.mediaOf(folder);
    auto link = media->Attach(image, GraphSchema::storedCore(s.folderMedia, 300));
    // The position belongs to the link core #300, so it appears twice in the text: at the media
    // link and at the weak reverse link below the image.
    put(link->objCore(), s.position->positionAll(), 1);
    media->Attach(s.stored(s.image, 202), GraphSchema::storedCore(s.folderMedia, 302));
    // Link 302 becomes a backup item. In the text it stands before the live link, 12 spaces deep
    // instead of 8, and its class object is Null.
    media->Detach(1);
    // The entries are set without forwarding them, so the folder's line shows [3,12] and the lines
    // below it show [].
    folder->permScopeItems() = {item3.get(), item12.get()};

    // The reverse link below the image and the folder behind it are marked weak. Their attributes
    // are printed but nothing below them, which keeps the dump from running back into the folder.
    const std::string expected =
        "\nFolder, ID: 100, Attributes: validFrom:  validUntil:  updateTS:  name: Root, PermIDs [3,12]"
        "\n    childrenAssocV (Folder) count 0, PermIDs []"
        "\n    parentAssoc (Folder), Null, PermIDs []"
        "\n        Folder, Null, PermIDs []"
        "\n    iconAssoc (Image), Null, PermIDs []"
        "\n        Image, Null, PermIDs []"
        "\n    mediaAssocV (Media) count 1"
        "\n    Backup count 1, PermIDs []"
        "\n            mediaAssoc (Media), Null"
        "\n                              , backup, ID: 302, Attributes: validFrom:  validUntil:  updateTS:  position: "
        ", PermIDs []"
        "\n                    Media, Null, PermIDs []"
        "\n                reviewersAssocV (Image) count 0, PermIDs []"
        "\n        mediaAssoc (Media), ID: 300, Attributes: validFrom:  validUntil:  updateTS:  position: 1, PermIDs []"
        "\n                Image, ID: 200, Attributes: validFrom:  validUntil:  updateTS:  thumbnail:  title: Sunset "
        "width: 640, PermIDs []"
        "\n                    folderAssoc (Folder), weak, ID: 300, Attributes: validFrom:  validUntil:  updateTS:  "
        "position: 1, PermIDs []"
        "\n                        Folder, weak, ID: 100, Attributes: validFrom:  validUntil:  updateTS:  name: Root, "
        "PermIDs []"
        "\n                    VideoAssoc, Null, PermIDs []"
        "\n                        Video, Null, PermIDs []"
        "\n                    iconOfAssoc (Folder), Null, PermIDs []"
        "\n                        Folder, Null, PermIDs []"
        "\n                    placementAssocV (FolderMedia) count 0, PermIDs []"
        "\n            reviewersAssocV (Image) count 0, PermIDs []";
    EXPECT_EQ(folder->toString(), expected);
    // The facade has to return the same text as the node it wraps.
    EXPECT_EQ(INode(folder).toString(), expected);
}

// Each case builds a small node and compares its whole dump, so indentation, line order and
// separators are part of what is checked.
TEST_F(FwNodeDumpTest, EdgeCasesAsWholeText)
{
    struct Case {
        const char *name;
        // A function and not a ready node, so each graph is built only when its case runs.
        std::function<std::shared_ptr<FwNode>()> make;
        std::string text;
    };
    // The lambdas add to this list by reference while the cases run. Without it the owner in the
    // weak reference case would be released when make() returns, before toString() reads its core.
    std::vector<std::shared_ptr<FwNode>> keep; // owners of weakly referred cores
    const Case cases[] = {
        {"class object without a core",
         [&] { return FwClassObject::CreateRef(s.ctx, s.folder); },
         "\nFolder, Null, PermIDs []"},
        {"empty collection with a backup header at its own indentation",
         [&] {
             auto folders = FwClassObjectV::Create(s.ctx, s.folder);
             // With no live items the backup stands 4 spaces deep; in the next case, where items
             // stand at 2, it stands at 6.
             folders->addBackup(FwClassObject::CreateRef(s.ctx, s.folder));
             folders->permScopeItems() = {item3.get(), item12.get()};
             return folders;
         },
         "\nFolder count 0\nBackup count 1, PermIDs [3,12]\n    Folder, Null, PermIDs []"},
        {"collection items 2 deeper, backups 4 deeper still and first",
         [&] {
             auto folders = FwClassObjectV::Create(s.ctx, s.folder);
             folders->add(FwClassObject::CreateRef(s.ctx, s.folder));
             // The list is declared for Folder, yet the items are of other classes as well; the
             // dump names each item by its own class and the header by the class of the list.
             folders->add(FwClassObject::CreateRef(s.ctx, s.image));
             folders->addBackup(FwClassObject::CreateRef(s.ctx, s.video));
             return folders;
         },
         "\nFolder count 2\nBackup count 1, PermIDs []\n      Video, Null, PermIDs []"
         "\n  Folder, Null, PermIDs []\n  Image, Null, PermIDs []"},
        {"weak reference: the referred core and nothing below",
         [&] {
             auto owner = s.stored(s.folder, 42);
             put(owner->objCore(), s.name->positionAll(), "Top");
             keep.push_back(owner);
             auto object = FwClassObject::CreateRef(s.ctx, s.folder);
             object->setWeakObjCore(owner->objCore());
             return object;
         },
         "\nFolder, weak, ID: 42, Attributes: validFrom:  validUntil:  updateTS:  name: Top, PermIDs []"},
        {"both cores: the backup aligned under the core text, its sub nodes 4 deeper and first",
         [&] {
             auto object = FwClassObject::CreateRef(s.ctx, s.media);
             object->setObjCore(GraphSchema::storedCore(s.media, 1));
             // The second core continues the object's entry on a new line, indented by 5 spaces,
             // the length of "Media". The backup's sub nodes follow at 8 spaces, before those of
             // the current core at 4.
             object->setBackupObjCore(GraphSchema::storedCore(s.media, 2));
             return object;
         },
         "\nMedia, ID: 1, Attributes: validFrom:  validUntil:  updateTS:  thumbnail:  title: "
         "\n     , backup, ID: 2, Attributes: validFrom:  validUntil:  updateTS:  thumbnail:  title: , PermIDs []"
         "\n        folderAssoc (Folder), Null, PermIDs []"
         "\n            Folder, Null, PermIDs []"
         "\n    folderAssoc (Folder), Null, PermIDs []"
         "\n        Folder, Null, PermIDs []"},
        {"role names equal to the class names are not repeated",
         [&] { return s.stored(s.video, 7); },
         "\nVideo, ID: 7, Attributes: validFrom:  validUntil:  updateTS:  thumbnail:  title:  duration: , PermIDs []"
         "\n    folderAssoc (Folder), Null, PermIDs []"
         "\n        Folder, Null, PermIDs []"
         "\n    ImageAssoc, Null, PermIDs []"
         "\n        Image, Null, PermIDs []"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make()->toString(), c.text);
    }
}

// Checks that the dump ends when a strong reference leads back to a core that is still being
// printed. The inner Video line repeats the attributes of core 5 but lists no associations.
TEST_F(FwNodeDumpTest, ACoreMetAgainBelowItselfIsNotExpandedAgain)
{
    // A link whose class object holds the video's own core strongly.
    auto video = FwClassObject::CreateRef(s.ctx, s.video);
    video->setObjCore(GraphSchema::storedCore(s.video, 5));
    auto tag = s.single(video, s.tagging, 0);
    tag->setObjCore(GraphSchema::storedCore(s.tagging, 9));
    // This closes the circle: the core owns the link, the link its class object, and that object
    // the core again.
    tag->classObject()->setObjCore(video->objCore());

    EXPECT_EQ(video->toString(),
              "\nVideo, ID: 5, Attributes: validFrom:  validUntil:  updateTS:  thumbnail:  title:  duration: "
              ", PermIDs []"
              "\n    folderAssoc (Folder), Null, PermIDs []"
              "\n        Folder, Null, PermIDs []"
              "\n    ImageAssoc, ID: 9, Attributes: validFrom:  validUntil:  updateTS: , PermIDs []"
              "\n            Video, ID: 5, Attributes: validFrom:  validUntil:  updateTS:  thumbnail:  title:  "
              "duration: , PermIDs []");
    tag->classObject()->setObjCore(nullptr); // break the cycle so that it can be freed
}

// A facade can be created over a null node; the refusal comes with the call to toString(), as an
// exception and not as an empty text.
TEST_F(FwNodeDumpTest, AFacadeOverNoNodeRefuses)
{
    EXPECT_EQ(text(thrown([] { INode(nullptr).toString(); })), "0|Object is null|INode::toString|src/tessary/inode");
}

} // namespace
