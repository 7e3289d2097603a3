// The scope-string grammar: scope strings, select strings with their star
// expansion, and order-by strings, over a signage schema built in code:
//
//   Folder (name)          roles: Media (FolderMedia), childFolder / parentFolder (FolderTree)
//   Media (fileName)
//   Device (Key, Name)     roles: Playlist, Platform, Status, Apk, PowerOnOff
//   PowerOnOff             role: Event
//   Platform               role: Playlist (PlatformPlaylist, an association class)
//   PlatformPlaylist       role: Schedule (PlaylistSchedule); role Playlist (PlaylistNote)
//   Schedule               role: Event
//   Template               role: Playlist
//   Playlist               role: PlaylistItem (PlaylistItems, field Position)
//   PlaylistItem <- MediaItem (role Media), NestedItem (role ChildItem), PDFItem

#include "support/schemafixture.h"

#include "tessary/schema/fwfield.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/query/fwterm.h"
#include "tessary/core/fwtokenizer.h"

#include "cmtext.h"
#include "iexception.h"
#include "ivariant.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vktest::thrown;

using schemafixture::DataRootScope;

/// The signage schema of the file comment, in the root container.
struct SignageSchema {
    // Members are built in declaration order and destroyed in reverse, so the data root exists
    // before the service context is made and outlives everything declared below it. Keep it first.
    DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("Signage");
    FwPackage *root = ctx->fwRootPackage();
    // Ids -2 and -3 are the built-in roots of the class and association trees. Every class without
    // a parent is derived from the first and every association from the second, which is where
    // fields such as ID and validFrom come from in the star tests.
    FwClass *iClassObject = dynamic_cast<FwClass *>(root->findClassById(-2));
    FwClass *iAssocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
    // Must stay above the first makeClass member, whose initializer already counts it up. The 15
    // classes and 16 associations use 500 to 530, well clear of the ids given by hand below, which
    // end at 115.
    int nextGeneralizationId = 500;

    // Creates the class in the root package and ties it to its base with a generalization. Without
    // a parent the base is iClassObject, so a new class still gets the common object fields.
    FwClass *makeClass(int id, const std::string &name, FwClass *parent = nullptr)
    {
        auto *made = new FwClass(ctx.get(), id, name, false, "", false, root, false);
        FwClass *base = parent ? parent : iClassObject;
        new FwGeneralization(ctx.get(), nextGeneralizationId++, base->name() + "<-" + name, base, made, false);
        return made;
    }
    // An end is an ITypeEx and not just a class, so an association can itself be the first end of
    // another one. The association is also derived from iAssocObject, which gives its association
    // objects the same common fields as class objects.
    FwAssociation *makeAssociation(int id, const std::string &name, ITypeEx *end0, const std::string &role0,
                                   FwClass *end1, const std::string &role1)
    {
        auto *made = new FwAssociation(ctx.get(), id, name, false, end0, role0, FwMultiplicity(0, 1), false, end1,
                                       role1, FwMultiplicity(), false, false, false);
        new FwGeneralization(ctx.get(), nextGeneralizationId++, "IAssocObject<-" + name, iAssocObject, made, false);
        return made;
    }

    // These initializers call member functions that read ctx, root, iClassObject and the id
    // counter, so all of those have to be declared above. In the same way a class must precede its
    // subclasses and the associations that use it as an end.
    FwClass *folder = makeClass(20, "Folder");
    FwClass *media = makeClass(21, "Media");
    FwClass *device = makeClass(22, "Device");
    FwClass *powerOnOff = makeClass(23, "PowerOnOff");
    FwClass *event = makeClass(24, "Event");
    FwClass *platform = makeClass(25, "Platform");
    FwClass *status = makeClass(26, "Status");
    FwClass *apk = makeClass(27, "Apk");
    FwClass *schedule = makeClass(28, "Schedule");
    FwClass *templ = makeClass(29, "Template");
    FwClass *playlist = makeClass(30, "Playlist");
    FwClass *playlistItem = makeClass(31, "PlaylistItem");
    // The three item kinds derive from PlaylistItem, so a scope item of type PlaylistItem accepts
    // them as subclass parts and as cast prefixes. Passing no parent here would turn those strings
    // into "Class not found" errors.
    FwClass *mediaItem = makeClass(32, "MediaItem", playlistItem);
    FwClass *nestedItem = makeClass(33, "NestedItem", playlistItem);
    FwClass *pdfItem = makeClass(34, "PDFItem", playlistItem);

    FwField *folderName = new FwField(ctx.get(), 60, "name", IV_STRING, 200, false, folder, false);
    FwField *fileName = new FwField(ctx.get(), 61, "fileName", IV_STRING, 200, false, media, false);
    FwField *key = new FwField(ctx.get(), 62, "Key", IV_STRING, 50, false, device, false);
    FwField *deviceName = new FwField(ctx.get(), 63, "Name", IV_STRING, 50, false, device, false);
    // Declared on the subclass alone: PDFItem(*) lists pages as its last term, while
    // PlaylistItem(*) does not show it. The where string PDFItem[pages > 2] needs it too.
    FwField *pages = new FwField(ctx.get(), 64, "pages", IV_INT, 4, false, pdfItem, false);

    FwAssociation *folderMedia = makeAssociation(100, "FolderMedia", folder, "folder", media, "Media");
    // Both ends are Folder, so only the role names tell the directions apart: childFolder sits at
    // end 1. Since the target is again a Folder, childFolder can be nested to any depth, which the
    // deep-nesting test uses.
    FwAssociation *folderTree = makeAssociation(101, "FolderTree", folder, "parentFolder", folder, "childFolder");
    FwAssociation *devicePlaylist = makeAssociation(102, "DevicePlaylist", device, "Device", playlist, "Playlist");
    FwAssociation *devicePlatform = makeAssociation(103, "DevicePlatform", device, "Device", platform, "Platform");
    FwAssociation *deviceStatus = makeAssociation(104, "DeviceStatus", device, "Device", status, "Status");
    FwAssociation *deviceApk = makeAssociation(105, "DeviceApk", device, "Device", apk, "Apk");
    FwAssociation *devicePower = makeAssociation(106, "DevicePower", device, "Device", powerOnOff, "PowerOnOff");
    FwAssociation *powerEvent = makeAssociation(107, "PowerEvent", powerOnOff, "PowerOnOff", event, "Event");
    FwAssociation *platformPlaylist =
        makeAssociation(108, "PlatformPlaylist", platform, "Platform", playlist, "Playlist");
    // The first end is the association PlatformPlaylist. That makes Schedule a role of the
    // association class, reachable as Platform{PlaylistAssoc{Schedule}} and not from Platform or
    // Playlist.
    FwAssociation *playlistSchedule =
        makeAssociation(109, "PlaylistSchedule", platformPlaylist, "placement", schedule, "Schedule");
    // Gives the association class a role with the same name as its own end class Playlist. The
    // grammar has to choose between the two under PlaylistAssoc, and the tests expect the end
    // class to win.
    FwAssociation *playlistNote =
        makeAssociation(110, "PlaylistNote", platformPlaylist, "noted", playlist, "Playlist");
    FwAssociation *scheduleEvent = makeAssociation(111, "ScheduleEvent", schedule, "Schedule", event, "Event");
    FwAssociation *templatePlaylist =
        makeAssociation(112, "TemplatePlaylist", templ, "Template", playlist, "Playlist");
    FwAssociation *playlistItems =
        makeAssociation(113, "PlaylistItems", playlist, "Playlist", playlistItem, "PlaylistItem");
    FwAssociation *mediaItemMedia = makeAssociation(114, "MediaItemMedia", mediaItem, "MediaItem", media, "Media");
    // ChildItem leads back to the base class PlaylistItem, so nested playlists can be written
    // recursively. The role belongs to NestedItem only, hence the cast prefix in
    // NestedItem::ChildItem.
    FwAssociation *nestedChild = makeAssociation(115, "NestedChild", nestedItem, "Parent", playlistItem, "ChildItem");

    // Owned by the association and not by a class, so it has to come after playlistItems. It is
    // reached as Position from an association-object item and as parentAssoc.Position from an
    // association-end item.
    FwField *position = new FwField(ctx.get(), 65, "Position", IV_INT, 4, false, playlistItems, false);

    // The constructor body runs after all member initializers, so prepare() sees the complete
    // schema. A class, field or association added later has to be a member above, or be created
    // before this call.
    SignageSchema() { root->prepare(); }
};

/// Lets the tests call the protected entry of the grammar directly.
struct ScopeParser : FwScopeItem {
    using FwScopeItem::parseScopeItem;
};

/// Records every scope-item event of FwMain::instance() while it lives, each
/// with the node path of the item at the time of the event.
class ScopeEventRecorder : public FwNodeViewListener {
public:
    // FwMain::instance() is shared by the whole process, so a recorder hears the events of all
    // scope items, not of one chosen item. Keep its lifetime down to the steps under test.
    ScopeEventRecorder() { FwMain::instance().registerNodeView(this); }
    // Takes the pointer out of the shared listener list before the object is gone; otherwise the
    // next scope-item event would call into a dead recorder.
    ~ScopeEventRecorder() override { FwMain::instance().UnregisterNodeView(this); }
    std::vector<std::string> events;

    void scopeItemInsertedEvent(FwScopeItem *parent, size_t index) override
    {
        // The path is that of the parent, and the index says where the new sub item stands.
        // "inserted Folder.childFolder @0" therefore means the first sub item of childFolder,
        // which itself hangs below Folder.
        events.push_back("inserted " + parent->nodePath() + " @" + std::to_string(index));
    }
    void scopeItemRemovedEvent(FwScopeItem *parent, size_t index) override
    {
        events.push_back("removed " + parent->nodePath() + " @" + std::to_string(index));
    }
    void scopeItemResetIfRootEvent(FwScopeItem *item) override { events.push_back("reset " + item->nodePath()); }
    void scopeItemStandardTermChangedEvent(FwScopeItem *item) override
    {
        events.push_back("standard " + item->nodePath());
    }
    void scopeItemTermsAboutToBeRemovedEvent(FwScopeItem *item) override
    {
        events.push_back("terms- " + item->nodePath());
    }
    void scopeItemTermsInsertedEvent(FwScopeItem *item) override { events.push_back("terms+ " + item->nodePath()); }
    void scopeItemWhereStrChangedEvent(FwScopeItem *item) override { events.push_back("where " + item->nodePath()); }
};

/// A parsed scope: the scope and the root item the grammar returned.
struct Parsed {
    // Items point back to their scope through ownerScope(). When a Parsed goes out of use, root is
    // released before scope because members are destroyed in reverse order.
    std::shared_ptr<FwScope> scope;
    std::shared_ptr<FwScopeItem> root;
};

// The scope is created first and kept in the result, because the grammar gets only a plain pointer
// to it. If the text is wrong the exception passes through, and the scope is released with the
// half-filled result.
Parsed parse(const SignageSchema &s, const std::string &text)
{
    Parsed result{std::make_shared<FwScope>(0, "", nullptr, 'F'), nullptr};
    FwTokenizer tokenizer(text.c_str());
    result.root = ScopeParser::parseScopeItem(s.ctx.get(), tokenizer, result.scope.get());
    return result;
}

/// Kind, message, function, file and arguments of an exception as one line.
std::string text(const IException &e)
{
    // For example "2|Type not found:
    // Folderx|FwScopeItem::parseScopeItem|src/tessary/fwscopeitem|17:7" has type 2 and one
    // argument of variant type 17 with the value 7, the offset in the parsed text. Arguments come
    // last since their number varies.
    std::string out = std::to_string(e.type()) + "|" + e.message() + "|" + e.function() + "|" + e.file();
    for (const IVariant &arg : e.args())
        out += "|" + std::to_string(arg.type()) + ":" + arg.toString();
    return out;
}

const char *kindName(T_SCOPEITEM_TYPE kind)
{
    // There is no default label, so a compiler can warn when a new item kind is added to the enum
    // but not here. A value outside the enum falls through to "?".
    switch (kind) {
    case SIT_CLASS:
        return "class";
    case SIT_ENDCLASS:
        return "endclass";
    case SIT_ASSOCOBJECT:
        return "assocobject";
    case SIT_ASSOCEND:
        return "assocend";
    }
    return "?";
}

/// One line per item, sub items indented: kind, derived name, type, end,
/// select string with its number of terms, flags, and every attribute that
/// is inactive or has a where string.
std::string treeText(const FwScopeItem *item, const std::string &indent = "")
{
    // The end number is -1 for class items and 0 or 1 for items that go through an association.
    // "select=Key,Name#2" shows the string as stored next to the number of parsed terms, so a
    // string that was kept but not parsed would be noticed.
    std::string out = indent + kindName(item->scopeItemType()) + " " + item->derivedName() + " type=" +
                      (item->typeEx() ? item->typeEx()->name() : std::string("-")) + " end=" +
                      std::to_string(item->toClassPos()) + " select=" + item->selectStr() + "#" +
                      std::to_string(item->selectTermCount());
    if (item->iterate())
        out += " iterate";
    if (!item->isActive())
        out += " inactive";
    // Walks the attribute tree with an explicit stack. An attribute is handled before its sub
    // attributes, so the root attribute, which stands for the item's own type, is printed first.
    std::vector<const FwScopeItemAttr *> attrs{item->fwRootScopeItemAttr().get()};
    while (!attrs.empty()) {
        const FwScopeItemAttr *attr = attrs.back();
        attrs.pop_back();
        // Attributes in their default state are left out, which keeps the expected trees short.
        // "{MediaItem-[ID < 5]}" is inactive with a where string, "{PlaylistItem-}" is inactive
        // without one.
        if (!attr->isActive() || !attr->whereStr().empty()) {
            out += " {" + attr->typeEx()->name();
            if (!attr->isActive())
                out += "-";
            if (!attr->whereStr().empty())
                out += "[" + attr->whereStr() + "]";
            out += "}";
        }
        const auto &subs = attr->subScopeItemAttrs();
        // Sub attributes are pushed last to first, so the stack gives them back in their own
        // order: with MediaItem, NestedItem and PDFItem, MediaItem ends up on top and is printed
        // first.
        for (short i = subs.count(); i > 0; --i)
            attrs.push_back(subs[static_cast<short>(i - 1)].get());
    }
    out += "\n";
    // One call per level, which is fine for the small trees compared here. The test with 20000
    // levels must not use this function and walks its chain in a loop.
    for (const auto &sub : item->subScopeItems())
        out += treeText(sub.get(), indent + "  ");
    return out;
}

/// The names (and aliases after '=') of the select terms, joined by "|".
std::string termNames(const FwScopeItem *item)
{
    // "Key k, Name" gives "Key=k|Name". Only the separators are added, so blanks within a term or
    // quotes kept in an alias show up in the comparison.
    std::string out;
    for (const auto &term : item->selectTerms()) {
        if (!out.empty())
            out += "|";
        out += term->name();
        if (!term->alias().empty())
            out += "=" + term->alias();
    }
    return out;
}

// ---- Worked examples -------------------------------------------------------------------

// The CASE term of the playlist tree: the ID, or for a media item with a
// media file the ID, a blank and the file name in parentheses.
const std::string T = "CASE WHEN MediaItem::Media.fileName == null THEN CONCAT(ID) "
                      "ELSE CONCAT(ID, \" (\", MediaItem::Media.fileName, \")\") END";

// Checks for each string both the resulting tree and the exact order of events. The order matters
// to listeners: an item gets its terms before it is inserted, and it is inserted before its own
// sub items are parsed.
TEST(FwScopeGrammarTest, WorkedExamplesOfTheSignageClient)
{
    SignageSchema s;
    // scopeClass is the class the scope has after parsing. For a root written as
    // Folder::childFolderAssoc it is Folder, the class in front of the "::", although the root
    // item itself is of type FolderTree.
    struct Case {
        const char *name;
        std::string text;
        const char *scopeClass;
        std::string tree;
        std::vector<std::string> events;
    };
    // The first "terms-"/"terms+" pair of an item comes from its default select string ID.
    // Device(Key,Name) replaces that and yields a second pair, while Playlist(ID) repeats the
    // default and yields none. A sub item's select part is read after its insertion, so its second
    // pair carries the full path, as in "terms- Playlist.PlaylistItem", where the first has the
    // bare name.
    const Case cases[] = {
        {"media library folder tree",
         "Folder[name==\"root\"]{Media, childFolder{Media}}",
         "Folder",
         "class Folder type=Folder end=-1 select=ID#1 {Folder[name==\"root\"]}\n"
         "  assocend Media type=FolderMedia end=1 select=ID#1\n"
         "  assocend childFolder type=FolderTree end=1 select=ID#1\n"
         "    assocend Media type=FolderMedia end=1 select=ID#1\n",
         {"terms- Folder", "terms+ Folder", "where Folder", "terms- Media", "terms+ Media", "inserted Folder @0",
          "terms- childFolder", "terms+ childFolder", "inserted Folder @1", "terms- Media", "terms+ Media",
          "inserted Folder.childFolder @0"}},
        {"association-object root with its end class",
         "Folder::childFolderAssoc{Folder{Media}}",
         "Folder",
         "assocobject childFolder type=FolderTree end=1 select=ID#1\n"
         "  endclass Folder type=Folder end=1 select=ID#1\n"
         "    assocend Media type=FolderMedia end=1 select=ID#1\n",
         {"terms- childFolder", "terms+ childFolder", "terms- Folder", "terms+ Folder", "inserted childFolder @0",
          "terms- Media", "terms+ Media", "inserted childFolder.Folder @0"}},
        {"select part with two terms",
         "Device(Key,Name){Playlist, Platform}",
         "Device",
         "class Device type=Device end=-1 select=Key,Name#2\n"
         "  assocend Playlist type=DevicePlaylist end=1 select=ID#1\n"
         "  assocend Platform type=DevicePlatform end=1 select=ID#1\n",
         {"terms- Device", "terms+ Device", "terms- Device", "terms+ Device", "terms- Playlist", "terms+ Playlist",
          "inserted Device @0", "terms- Platform", "terms+ Platform", "inserted Device @1"}},
        {"association-object items without sub items",
         "Device{PowerOnOff{Event}, PlaylistAssoc, ApkAssoc}",
         "Device",
         "class Device type=Device end=-1 select=ID#1\n"
         "  assocend PowerOnOff type=DevicePower end=1 select=ID#1\n"
         "    assocend Event type=PowerEvent end=1 select=ID#1\n"
         "  assocobject Playlist type=DevicePlaylist end=1 select=ID#1\n"
         "  assocobject Apk type=DeviceApk end=1 select=ID#1\n",
         {"terms- Device", "terms+ Device", "terms- PowerOnOff", "terms+ PowerOnOff", "inserted Device @0",
          "terms- Event", "terms+ Event", "inserted Device.PowerOnOff @0", "terms- Playlist", "terms+ Playlist",
          "inserted Device @1", "terms- Apk", "terms+ Apk", "inserted Device @2"}},
        {"role of the association class under an association-object item",
         "Platform{PlaylistAssoc{Schedule{Event}}}",
         "Platform",
         "class Platform type=Platform end=-1 select=ID#1\n"
         "  assocobject Playlist type=PlatformPlaylist end=1 select=ID#1\n"
         "    assocend Schedule type=PlaylistSchedule end=1 select=ID#1\n"
         "      assocend Event type=ScheduleEvent end=1 select=ID#1\n",
         {"terms- Platform", "terms+ Platform", "terms- Playlist", "terms+ Playlist", "inserted Platform @0",
          "terms- Schedule", "terms+ Schedule", "inserted Platform.Playlist @0", "terms- Event", "terms+ Event",
          "inserted Platform.Playlist.Schedule @0"}},
        {"cast prefix and iterate flag",
         "Template{Playlist{PlaylistItem{NestedItem::ChildItem*}}}",
         "Template",
         "class Template type=Template end=-1 select=ID#1\n"
         "  assocend Playlist type=TemplatePlaylist end=1 select=ID#1\n"
         "    assocend PlaylistItem type=PlaylistItems end=1 select=ID#1\n"
         "      assocend ChildItem type=NestedChild end=1 select=ID#1 iterate\n",
         {"terms- Template", "terms+ Template", "terms- Playlist", "terms+ Playlist", "inserted Template @0",
          "terms- PlaylistItem", "terms+ PlaylistItem", "inserted Template.Playlist @0", "terms- ChildItem",
          "terms+ ChildItem", "inserted Template.Playlist.PlaylistItem @0"}},
        {"playlist tree with quoted parentheses and subclass parts",
         "Playlist(ID){PlaylistItem(" + T +
             ") PlaylistItem- MediaItem- NestedItem- PDFItem- {MediaItem::Media-, NestedItem::ChildItem*(" + T +
             ") PlaylistItem- MediaItem- NestedItem- PDFItem- {MediaItem::Media-}}}",
         "Playlist",
         "class Playlist type=Playlist end=-1 select=ID#1\n"
         "  assocend PlaylistItem type=PlaylistItems end=1 select=" + T +
             "#1 {PlaylistItem-} {MediaItem-} {NestedItem-} {PDFItem-}\n"
             "    assocend Media type=MediaItemMedia end=1 select=ID#1 inactive\n"
             "    assocend ChildItem type=NestedChild end=1 select=" + T +
             "#1 iterate {PlaylistItem-} {MediaItem-} {NestedItem-} {PDFItem-}\n"
             "      assocend Media type=MediaItemMedia end=1 select=ID#1 inactive\n",
         {"terms- Playlist", "terms+ Playlist", "terms- PlaylistItem", "terms+ PlaylistItem", "inserted Playlist @0",
          "terms- Playlist.PlaylistItem", "terms+ Playlist.PlaylistItem", "terms- Media", "terms+ Media",
          "inserted Playlist.PlaylistItem @0", "terms- ChildItem", "terms+ ChildItem",
          "inserted Playlist.PlaylistItem @1", "terms- Playlist.PlaylistItem.ChildItem",
          "terms+ Playlist.PlaylistItem.ChildItem", "terms- Media", "terms+ Media",
          "inserted Playlist.PlaylistItem.ChildItem @0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder per case keeps the lists apart. It is created before the parse, so the
        // events of building the root are included; anything sent while the items are released
        // comes after the comparison.
        ScopeEventRecorder recorder;
        const Parsed p = parse(s, c.text);
        // A fatal check, because the lines below dereference the root.
        ASSERT_NE(p.root, nullptr);
        EXPECT_EQ(treeText(p.root.get()), c.tree);
        EXPECT_EQ(recorder.events, c.events);
        ASSERT_NE(p.scope->clazz(), nullptr);
        EXPECT_EQ(p.scope->clazz()->name(), c.scopeClass);
        // Every item belongs to the scope and is new.
        std::vector<const FwScopeItem *> items{p.root.get()};
        // Each check concerns one item by itself, so the order of the walk does not matter. New
        // items carry action 'N' and a negative id.
        while (!items.empty()) {
            const FwScopeItem *item = items.back();
            items.pop_back();
            EXPECT_EQ(item->ownerScope(), p.scope.get());
            EXPECT_EQ(item->action(), 'N');
            EXPECT_LT(item->id(), 0);
            EXPECT_TRUE(item->selectValid());
            for (const auto &sub : item->subScopeItems())
                items.push_back(sub.get());
        }
    }
}

// A term's name is its source text and not a text rebuilt from the parsed term. Clients can thus
// look a term up by exactly what they wrote, even for a long CASE expression.
TEST(FwScopeGrammarTest, SelectTermsAreNamedAsWritten)
{
    SignageSchema s;
    const Parsed device = parse(s, "Device(Key,Name){Playlist, Platform}");
    EXPECT_EQ(termNames(device.root.get()), "Key|Name");
    // The sub item has no select part and so keeps the single default term ID.
    EXPECT_EQ(termNames(device.root->subScopeItems()[0].get()), "ID");

    // The blanks inside the parentheses are not part of the name. The expression holds \" (\" and
    // \")\" as quoted text, so the end of the select part must be found with regard to quotes;
    // counting parentheses alone would not be enough in general.
    const Parsed playlist = parse(s, "Playlist(ID){PlaylistItem( " + T + " ) PlaylistItem-}");
    const FwScopeItem *item = playlist.root->subScopeItems()[0].get();
    EXPECT_EQ(termNames(item), T);
    // Shows that the text really became a CASE term, which the name alone could not prove.
    EXPECT_EQ(item->selectTerms()[0]->fwType(), T_CASE_TERM);
}

// ---- Scope-string rules ----------------------------------------------------------------

TEST(FwScopeGrammarTest, FlagsWhitespaceAndSubclassParts)
{
    SignageSchema s;
    struct Case {
        const char *name;
        const char *text;
        const char *tree;
    };
    // An association-end item takes star and minus in either order, an association-object item
    // only the star, and a class or end-class item shows the minus. In PlaylistItem::PlaylistAssoc
    // the expected end is 0, because PlaylistItems has Playlist at end 0 and PlaylistItem at end
    // 1, and the item is named after the end it reaches. Under an association-object item a prefix
    // such as Other:: is skipped even if no class has that name.
    const Case cases[] = {
        {"whitespace between names, flags and around ::",
         "  Template { Playlist { PlaylistItem { NestedItem :: ChildItem  - * } } }  ",
         "class Template type=Template end=-1 select=ID#1\n"
         "  assocend Playlist type=TemplatePlaylist end=1 select=ID#1\n"
         "    assocend PlaylistItem type=PlaylistItems end=1 select=ID#1\n"
         "      assocend ChildItem type=NestedChild end=1 select=ID#1 iterate inactive\n"},
        {"association-end item: star then minus, minus alone",
         "Device{Playlist*-, Platform-}",
         "class Device type=Device end=-1 select=ID#1\n"
         "  assocend Playlist type=DevicePlaylist end=1 select=ID#1 iterate inactive\n"
         "  assocend Platform type=DevicePlatform end=1 select=ID#1 inactive\n"},
        {"association-object item takes the star, its end class the minus",
         "Folder::childFolderAssoc*{Folder-}",
         "assocobject childFolder type=FolderTree end=1 select=ID#1 iterate\n"
         "  endclass Folder type=Folder end=1 select=ID#1 inactive\n"},
        {"class item takes the minus",
         "Folder-",
         "class Folder type=Folder end=-1 select=ID#1 inactive\n"},
        {"end class even where the association has a role of that name; cast prefix ignored",
         "Platform{PlaylistAssoc{Other::Playlist}}",
         "class Platform type=Platform end=-1 select=ID#1\n"
         "  assocobject Playlist type=PlatformPlaylist end=1 select=ID#1\n"
         "    endclass Playlist type=Playlist end=1 select=ID#1\n"},
        {"prefix ignored under an association-object item; a role of the association class beside it",
         "Platform{PlaylistAssoc{noted::Playlist, Schedule}}",
         "class Platform type=Platform end=-1 select=ID#1\n"
         "  assocobject Playlist type=PlatformPlaylist end=1 select=ID#1\n"
         "    endclass Playlist type=Playlist end=1 select=ID#1\n"
         "    assocend Schedule type=PlaylistSchedule end=1 select=ID#1\n"},
        {"root written as class, :: and role",
         "Folder::Media",
         "assocend Media type=FolderMedia end=1 select=ID#1\n"},
        {"subclass part naming the own class addresses the root attribute; a second where replaces the first",
         "Playlist{PlaylistItem PlaylistItem[ID > 1] MediaItem-[ID < 5] PDFItem[pages > 2] PlaylistItem[ID > 7]}",
         "class Playlist type=Playlist end=-1 select=ID#1\n"
         "  assocend PlaylistItem type=PlaylistItems end=1 select=ID#1 {PlaylistItem[ID > 7]} {MediaItem-[ID < "
         "5]} {PDFItem[pages > 2]}\n"},
        {"association-object root reached from the other end, with select and where parts",
         "PlaylistItem::PlaylistAssoc(Position)[Position > 0]",
         "assocobject Playlist type=PlaylistItems end=0 select=Position#1 {PlaylistItems[Position > 0]}\n"},
    };
    // Only the trees are compared here; the order of events is left to the worked examples.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(s, c.text);
        EXPECT_EQ(treeText(p.root.get()), c.tree);
    }
}

// Compares the whole exception and so pins the offset too, which callers can use to point at the
// faulty place.
TEST(FwScopeGrammarTest, ScopeStringErrors)
{
    SignageSchema s;
    struct Case {
        const char *name;
        const char *text;
        const char *error; // whole text of the exception
    };
    // "Type not found" reports the offset just behind the name: in Folder{Media, Nothing} that is
    // 21. "Not properly ended" reports the first character that does not fit: in Folder{Media} x
    // it is 14, the x. An error inside a select part counts from the start of the select string,
    // so Folder(ID,) gives 3 and not 10. Flags must come before the select part and the where part
    // after it, which is why Folder(ID)- fails at 10.
    const Case cases[] = {
        {"unknown root", "Folderx",
         "2|Type not found: Folderx|FwScopeItem::parseScopeItem|src/tessary/fwscopeitem|17:7"},
        {"unknown role after a class", "Folder::Nothing",
         "2|Type not found: Folder::Nothing|FwScopeItem::parseScopeItem|src/tessary/fwscopeitem|17:15"},
        {"role without class", "Media::Folder",
         "2|Type not found: Media::Folder|FwScopeItem::parseScopeItem|src/tessary/fwscopeitem|17:13"},
        {"empty text", "", "2|Type not found: |FwScopeItem::parseScopeItem|src/tessary/fwscopeitem|17:0"},
        {"unknown sub item", "Folder{Media, Nothing}",
         "2|Type not found: Nothing|FwScopeItem::parseSubScopeItem|src/tessary/fwscopeitem|17:21"},
        {"empty sub-item list", "Folder{}",
         "2|Type not found: |FwScopeItem::parseSubScopeItem|src/tessary/fwscopeitem|17:7"},
        {"sub-item list ending in a comma", "Folder{Media,}",
         "2|Type not found: |FwScopeItem::parseSubScopeItem|src/tessary/fwscopeitem|17:13"},
        {"cast prefix naming no class", "Playlist{PlaylistItem{Nothing::ChildItem}}",
         "2|Type not found: Nothing::ChildItem|FwScopeItem::parseSubScopeItem|src/tessary/fwscopeitem|17:40"},
        {"text after the root item", "Folder{Media} x",
         "2|Scope string was not properly ended|FwScopeItem::parseScopeItem|src/tessary/fwscopeitem|17:14"},
        {"where part before the select part", "Folder[name==\"x\"](ID)",
         "2|Scope string was not properly ended|FwScopeItem::parseScopeItem|src/tessary/fwscopeitem|17:17"},
        {"minus after the select part of a class item", "Folder(ID)-",
         "2|Scope string was not properly ended|FwScopeItem::parseScopeItem|src/tessary/fwscopeitem|17:10"},
        {"minus after an association-object item", "Device{PlaylistAssoc-}",
         "2|Sub ScopeItem expression was not properly ended|FwScopeItem::parseSubScopeItem|src/tessary/"
         "fwscopeitem|17:20"},
        {"where part before the select part of a sub item", "Device{Playlist[ID > 1](ID)}",
         "2|Sub ScopeItem expression was not properly ended|FwScopeItem::parseSubScopeItem|src/tessary/"
         "fwscopeitem|17:23"},
        {"missing closing brace", "Folder{Media",
         "2|Sub ScopeItem expression was not properly ended|FwScopeItem::parseSubScopeItem|src/tessary/"
         "fwscopeitem|17:12"},
        {"subclass part naming no descendant", "Folder Media",
         "2|Class not found: Media|FwScopeItem::parseScopeItemAttrs|src/tessary/fwscopeitem|17:12"},
        {"subclass part on an association-object item", "Playlist::PlaylistItemAssoc PlaylistItem-",
         "2|Subclass part on an association-object item: PlaylistItem|FwScopeItem::parseScopeItemAttrs|src/"
         "tessary/fwscopeitem|17:40"},
        {"empty select part", "Folder(  )",
         "2|Select-string is empty|FwScopeItem::parseSelectStr|src/tessary/fwscopeitem|17:9"},
        {"empty where part", "Folder[ ]",
         "2|Where-string is empty|FwScopeItemAttr::parseWhereStr|src/tessary/fwscopeitemattr|17:8"},
        {"select part not closed", "Folder(ID",
         "2|String not currectly ended|FwTokenizer::cacheEnclosedStr|src/tessary/fwtokenizer|17:9"},
        {"single colon", "Folder:Media", "2|: expected|FwTokenizer::nextQToken|src/tessary/fwtokenizer|17:7"},
        {"select string error passes on", "Folder(ID,)",
         "2|No valid term specified|FwScopeItem::parseSelectTerms|src/tessary/fwscopeitem|17:3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The scope is created outside the lambda so that it is still there while the exception is
        // handled and checked.
        auto scope = std::make_shared<FwScope>(0, "", nullptr, 'F');
        // Declared out here to show that a failed parse hands nothing back: the assignment in the
        // lambda is not reached when parseScopeItem throws.
        std::shared_ptr<FwScopeItem> root;
        const IException e = thrown([&] {
            FwTokenizer tokenizer(c.text);
            root = ScopeParser::parseScopeItem(s.ctx.get(), tokenizer, scope.get());
        });
        EXPECT_EQ(text(e), c.error);
        EXPECT_EQ(root, nullptr);
    }
}

// Uses a string whose tree is complete before the error is found, the stray x at the end. At that
// moment the most items exist that could be left behind.
TEST(FwScopeGrammarTest, FailedParseReleasesEveryItemItBuilt)
{
    SignageSchema s;
    // Weak pointers observe the items without owning them; shared ones would keep the items alive
    // and defeat the check.
    std::vector<std::weak_ptr<FwScopeItem>> built;
    struct Watcher : FwNodeViewListener {
        std::vector<std::weak_ptr<FwScopeItem>> *built;
        void scopeItemInsertedEvent(FwScopeItem *parent, size_t index) override
        {
            // Relies on the event being sent after the insertion, when the new item can already be
            // read from its parent at the given index.
            built->push_back(parent->subScopeItems()[static_cast<short>(index)]);
        }
    } watcher;
    watcher.built = &built;
    // The watcher lives on the stack of this test, so it has to be taken out of the shared
    // listener list again before the test returns.
    FwMain::instance().registerNodeView(&watcher);
    // thrown() takes the exception, so the line that unregisters the watcher is reached.
    thrown([&] { parse(s, "Folder{Media, childFolder{Media}} x"); });
    FwMain::instance().UnregisterNodeView(&watcher);
    // Two Media items and one childFolder are inserted; the root is never inserted anywhere and is
    // not counted. The check is fatal because with an empty list the loop below would pass without
    // testing anything.
    ASSERT_EQ(built.size(), 3u);
    for (const auto &item : built)
        EXPECT_TRUE(item.expired());
}

// Guards against parsing or releasing with one nested call per level, which a long enough scope
// string would turn into a stack overflow.
TEST(FwScopeGrammarTest, DeeplyNestedScopeStringParsesAndReleasesWithoutRecursion)
{
    SignageSchema s;
    // Builds Folder{childFolder{childFolder ... }} with 20000 opening and as many closing braces.
    // childFolder leads from Folder to Folder, so the same step is valid at each level.
    const int depth = 20000;
    std::string text = "Folder";
    for (int i = 0; i < depth; ++i)
        text += "{childFolder";
    text += std::string(depth, '}');
    Parsed p = parse(s, text);
    // Each item has one sub item except the last, which has none and ends the loop. Counting the
    // steps gives the depth without recursion in the test itself.
    int levels = 0;
    for (const FwScopeItem *item = p.root.get(); item->subScopeItemCount() > 0;
         item = item->subScopeItems()[0].get())
        ++levels;
    EXPECT_EQ(levels, depth);
    // Both pointers are dropped here by hand, so that the release of the chain is a visible step
    // of the test.
    p.scope.reset();
    p.root.reset(); // must not overflow the stack
}

// ---- Select strings ----------------------------------------------------------------------

TEST(FwScopeGrammarTest, StarExpandsPerKindOfItem)
{
    SignageSchema s;
    // These six fields come from the two built-in base types, with the same names in the same
    // order for classes and associations. Inherited fields come before a type's own fields.
    const std::string objectFields = "ID|user_owner_id|group_owner_id|validFrom|validUntil|updateTS";
    struct Case {
        const char *name;
        const char *scope;
        std::vector<int> path; // sub item indexes from the root
        std::string terms;
    };
    // An association-end item sees two objects: first the association object through parentAssoc,
    // with six common fields and Position, then the target with its six, 13 terms in all. The
    // subclass field pages is missing there, since only the item's own class and its bases are
    // expanded.
    const Case cases[] = {
        {"class item", "Device(*)", {}, objectFields + "|Key|Name"},
        {"end-class item", "Folder::childFolderAssoc{Folder(*)}", {0}, objectFields + "|name"},
        {"association-object item", "Playlist{PlaylistItemAssoc(*)}", {0}, objectFields + "|Position"},
        {"association-end item", "Playlist{PlaylistItem(*)}", {0},
         "parentAssoc.ID|parentAssoc.user_owner_id|parentAssoc.group_owner_id|parentAssoc.validFrom|"
         "parentAssoc.validUntil|parentAssoc.updateTS|parentAssoc.Position|" +
             objectFields},
        {"inherited fields of a subclass root", "PDFItem(*)", {}, objectFields + "|pages"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(s, c.scope);
        const FwScopeItem *item = p.root.get();
        // An empty path stays at the root item; {0} goes to its first sub item.
        for (int index : c.path)
            item = item->subScopeItems()[static_cast<short>(index)].get();
        EXPECT_EQ(item->selectStr(), "*");
        EXPECT_TRUE(item->selectValid());
        EXPECT_EQ(termNames(item), c.terms);
    }
}

// Sets select strings directly on an item, without a scope or the scope grammar, so the offsets in
// the errors count from the start of the select string.
TEST(FwScopeGrammarTest, SelectStringsAliasesAndErrors)
{
    SignageSchema s;
    struct Case {
        const char *name;
        const char *select;
        const char *terms; // names and aliases, or null when it fails
        const char *error; // whole exception text when it fails
    };
    // Only a lone star is expanded; in "*, Key" it reaches the term parser as an operator without
    // a left operand, hence offset 0. In "Key k extra" the first bare word is the alias and the
    // next one is refused at its first letter, offset 6. An alias loses single quotes but keeps
    // double quotes.
    const Case cases[] = {
        {"empty gives ID", "   ", "ID", nullptr},
        {"bare alias", "Key k, Name", "Key=k|Name", nullptr},
        {"single-quoted alias loses its quotes", "Key 'the key'", "Key=the key", nullptr},
        {"two single quotes stay", "Key ''", "Key=''", nullptr},
        {"double-quoted alias keeps its quotes", "Key \"the key\"", "Key=\"the key\"", nullptr},
        {"name is the term as written, trimmed", "  ID  +  1   n ,CONCAT(Key , Name)",
         "ID  +  1=n|CONCAT(Key , Name)", nullptr},
        {"trailing comma", "Key,", nullptr,
         "2|No valid term specified|FwScopeItem::parseSelectTerms|src/tessary/fwscopeitem|17:4"},
        {"empty list element", "Key,,Name", nullptr,
         "2|No valid term specified|FwScopeItem::parseSelectTerms|src/tessary/fwscopeitem|17:4"},
        {"second bare word", "Key k extra", nullptr,
         "2|Character not expected: e|FwScopeItem::parseSelectTerms|src/tessary/fwscopeitem|17:6"},
        {"star with further terms is no expansion", "*, Key", nullptr,
         "2|Left term expected|FwTerm::parsePrimary|src/tessary/fwterm|17:0"},
        {"unknown field passes the term parser's error", "Nothing", nullptr,
         "2|No association found: Nothing|FwPathTerm::parseAssocPathTermItem|src/tessary/fwterm|17:7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto item = std::make_shared<FwScopeItem>(0, SIT_CLASS, s.device, -1, nullptr);
        // A blank action stands for an unchanged item, so a move to 'U' can be told from the state
        // the item was created with.
        item->setAction(' ');
        // Created after the item, so the events of giving it its default term are not in the list.
        ScopeEventRecorder recorder;
        if (c.terms) {
            item->setSelectStr(c.select);
            EXPECT_EQ(termNames(item.get()), c.terms);
            EXPECT_TRUE(item->selectValid());
            // The item starts with the select string ID. A case that ends with just that term
            // changes nothing, so it must leave the action alone and send no events.
            const bool changed = std::string(c.terms) != "ID";
            EXPECT_EQ(item->action(), changed ? 'U' : ' ');
            const std::vector<std::string> expected =
                changed ? std::vector<std::string>{"terms- Device", "terms+ Device"} : std::vector<std::string>{};
            EXPECT_EQ(recorder.events, expected);
            continue;
        }
        // A failed string is still stored, trimmed, but the old terms are already gone by then:
        // listeners get "terms-" with no "terms+" after it, the count is 0 and the item is marked
        // invalid. The action stays as it was, so the failure does not mark the item as changed.
        EXPECT_EQ(text(thrown([&] { item->setSelectStr(c.select); })), c.error);
        EXPECT_EQ(item->selectStr(), trim(c.select));
        EXPECT_FALSE(item->selectValid());
        EXPECT_EQ(item->selectTermCount(), 0);
        EXPECT_EQ(item->action(), ' ');
        EXPECT_EQ(recorder.events, std::vector<std::string>{"terms- Device"});
    }
}

// Lookups by name or alias answer an unknown text with -1 or null, whereas an index out of range
// throws.
TEST(FwScopeGrammarTest, SelectTermsByIndexNameAliasAndTheStandardTerm)
{
    SignageSchema s;
    auto item = std::make_shared<FwScopeItem>(0, SIT_CLASS, s.device, -1, nullptr);
    item->setSelectStr("ID, Key k, Name n");
    item->setStandardTerm(2);
    EXPECT_EQ(item->indexOfTermByName("Key"), 1);
    // Names and aliases are separate: k is the alias of Key and is not found as a name, just as
    // Name is not found as an alias below.
    EXPECT_EQ(item->indexOfTermByName("k"), -1);
    EXPECT_EQ(item->indexOfTermByAlias("n"), 2);
    EXPECT_EQ(item->indexOfTermByAlias("Name"), -1);
    EXPECT_EQ(item->getTermByName("Name"), item->selectTerm(2));
    EXPECT_EQ(item->getTermByAlias("k"), item->selectTerm(1));
    EXPECT_EQ(item->getTermByName("Nothing"), nullptr);
    EXPECT_EQ(item->getTermByAlias(""), item->selectTerm(0));
    EXPECT_EQ(item->getTermByAlias("Key"), nullptr);
    // With three terms the valid indexes are 0 to 2, so these are the nearest wrong ones on either
    // side.
    for (int index : {-1, 3}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(text(thrown([&] { item->selectTerm(index); })), "5||FwScopeItem::selectTerm|src/tessary/fwscopeitem");
    }

    // The standard term stays while it is below the new count, else 0.
    item->setSelectStr("Key, Name, ID");
    // The standard term is a position, not a reference to a term. Index 2 was Name before and is
    // ID now, and it stays because 2 is below the new count of 3.
    EXPECT_EQ(item->standardTerm(), 2);
    item->setSelectStr("Key");
    // One term is left, 2 is no longer below the count, and the index falls back to 0.
    EXPECT_EQ(item->standardTerm(), 0);

    struct Case {
        const char *name;
        char before;
        int value;
        char after;
        const char *error;
    };
    item->setSelectStr("Key, Name");
    // A real change turns any action but 'N' into 'U', even 'D', since a new item has to stay new.
    // With two terms the allowed values are 0 and 1; a refused value or the same value leaves both
    // index and action alone.
    const Case cases[] = {
        {"stored item", ' ', 1, 'U', nullptr},
        {"deleted item", 'D', 1, 'U', nullptr},
        {"new item", 'N', 1, 'N', nullptr},
        {"same value", ' ', 0, ' ', nullptr},
        {"negative", ' ', -1, ' ', "5|standard_term < 0|FwScopeItem::setStandardTerm|src/tessary/fwscopeitem"},
        {"beyond the terms", ' ', 2, ' ',
         "5|standard_term >= selectTermCount()|FwScopeItem::setStandardTerm|src/tessary/fwscopeitem"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopeEventRecorder recorder;
        // Resets the index left by the case before. It has to come before setAction, because
        // changing the index may itself change the action.
        item->setStandardTerm(0);
        item->setAction(c.before);
        if (c.error) {
            EXPECT_EQ(text(thrown([&] { item->setStandardTerm(c.value); })), c.error);
            EXPECT_EQ(item->standardTerm(), 0);
        } else {
            item->setStandardTerm(c.value);
            EXPECT_EQ(item->standardTerm(), c.value);
        }
        EXPECT_EQ(item->action(), c.after);
        // setStandardTerm sends no event of its own. The recorder would list one as "standard
        // Device", so a listener that needs the change has to be told by the caller.
        EXPECT_TRUE(recorder.events.empty());
    }
}

// Strings are compared after trimming, so outer blanks do not count as a change. Terms held by
// others remain the ones the item uses.
TEST(FwScopeGrammarTest, SameSelectStringAgainChangesNothing)
{
    SignageSchema s;
    auto item = std::make_shared<FwScopeItem>(0, SIT_CLASS, s.device, -1, nullptr);
    item->setSelectStr("Key, Name");
    // The shared pointer keeps the first term alive, so the comparison below cannot be misled by a
    // new term placed at the same address.
    const std::shared_ptr<ITerm> first = item->selectTerm(0);
    item->setAction(' ');
    ScopeEventRecorder recorder;
    item->setSelectStr("  Key, Name ");
    EXPECT_EQ(item->selectTerm(0), first);
    EXPECT_EQ(item->action(), ' ');
    EXPECT_TRUE(recorder.events.empty());
}

// ---- Order-by strings --------------------------------------------------------------------

TEST(FwScopeGrammarTest, OrderByStringsDirectionsAndErrors)
{
    SignageSchema s;
    // The whole exception text, shared by the five cases whose terms parse but break the rule. It
    // names no place in the string, unlike the syntax errors.
    const std::string rule = "2|field or parentAssoc.field terms are allowed as order by terms|"
                             "FwScopeItem::checkOrderByTerms|src/tessary/fwscopeitem|2:0";
    struct Case {
        const char *name;
        bool assocEnd; // an association-end item Playlist -> PlaylistItem, else a class item Playlist
        const char *orderBy;
        const char *terms; // term texts with directions, or null when it fails
        std::string error;
    };
    // The number after the colon is the direction, 0 for ascending and 1 for descending.
    // "validFrom UP" fails behind the wrong word at 12, "validFrom ASC x" in front of the extra
    // one at 14. An empty string is valid here and leaves no terms, while an empty select string
    // falls back to ID.
    const Case cases[] = {
        // A parent step prints as the role at the end it reaches.
        {"parentAssoc field ascending", true, "parentAssoc.Position ASC", "Playlist.Position:0", ""},
        {"stored field descending", false, "validFrom DESC", "validFrom:1", ""},
        {"directions in any case, none means ascending", false, "validFrom desc, ID Asc, updateTS",
         "validFrom:1|ID:0|updateTS:0", ""},
        {"arithmetic over fields and literals", false, "ID * 2 + 1", "ID * 2 + 1:0", ""},
        {"empty leaves no terms", false, "   ", "", ""},
        {"other direction word", false, "validFrom UP", nullptr,
         "2|Expected ASC or DESC, found: UP|FwScopeItem::setOrderByStr|src/tessary/fwscopeitem|17:12"},
        {"word after the direction", false, "validFrom ASC x", nullptr,
         "2|Character not expected: x|FwScopeItem::setOrderByStr|src/tessary/fwscopeitem|17:14"},
        {"trailing comma", false, "validFrom,", nullptr,
         "2|No valid term specified|FwScopeItem::setOrderByStr|src/tessary/fwscopeitem|17:10"},
        {"two steps in a class item", false, "PlaylistItemAssoc.Position", nullptr, rule},
        {"path ending in an association step", true, "Parent", nullptr, rule},
        {"three steps", false, "PlaylistItem.Parent.ID", nullptr, rule},
        {"two steps not starting with parentAssoc", true, "Parent.ID", nullptr, rule},
        {"rule reaches into operands", true, "ID + Parent.ID", nullptr, rule},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // End 1 of PlaylistItems is PlaylistItem, so this item has a parentAssoc to order by. The
        // class item has no association and uses -1 as its end.
        auto item = c.assocEnd ? std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, s.playlistItems, 1, nullptr)
                               : std::make_shared<FwScopeItem>(0, SIT_CLASS, s.playlist, -1, nullptr);
        item->setAction(' ');
        // Gives the item a valid order first. The empty string is then a real change, and a
        // failing string has old terms to lose.
        item->setOrderByStr("ID");
        // Setting the starting order may have marked the item as changed, so the action is cleared
        // again before the step under test.
        item->setAction(' ');
        ScopeEventRecorder recorder;
        if (c.terms) {
            item->setOrderByStr(c.orderBy);
            std::string out;
            // The term is printed from its parsed form, so a parentAssoc step appears as the role
            // Playlist and not as it was written.
            for (const FwScopeItem::OrderByItem &o : item->orderByTerms())
                out += (out.empty() ? "" : "|") + o.term->toString() + ":" + std::to_string(o.direction);
            EXPECT_EQ(out, c.terms);
            EXPECT_TRUE(item->orderByValid());
            EXPECT_EQ(item->action(), 'U');
        } else {
            // As with select strings, a failure drops the old terms and keeps the action, so the
            // item is left without any order rather than with the former one.
            EXPECT_EQ(text(thrown([&] { item->setOrderByStr(c.orderBy); })), c.error);
            EXPECT_TRUE(item->orderByTerms().empty());
            EXPECT_FALSE(item->orderByValid());
            EXPECT_EQ(item->action(), ' ');
        }
        // Holds for both outcomes: even a refused string is kept, trimmed, and orderByValid()
        // tells the two apart.
        EXPECT_EQ(item->orderByStr(), trim(c.orderBy));
        // Order-by changes are silent for listeners, unlike select strings, which announce the
        // removal of terms even when they then fail.
        EXPECT_TRUE(recorder.events.empty());
    }
}

// Keeping the same term object shows that the string was not parsed again, and the blank action
// that the item needs no saving.
TEST(FwScopeGrammarTest, SameOrderByStringAgainChangesNothing)
{
    SignageSchema s;
    auto item = std::make_shared<FwScopeItem>(0, SIT_CLASS, s.playlist, -1, nullptr);
    item->setOrderByStr("validFrom DESC");
    const FwTerm *first = item->orderByTerms()[0].term.get();
    item->setAction(' ');
    item->setOrderByStr(" validFrom DESC ");
    EXPECT_EQ(item->orderByTerms()[0].term.get(), first);
    EXPECT_EQ(item->action(), ' ');
}

} // namespace
