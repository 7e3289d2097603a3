// A program built by the generator tests against the headers generated for
// the fixture schema (support/codegenfixture.h): it uses every generated
// member on objects of that schema and checks the results through the generic
// object API. "generated_all.h", written by the test, includes every
// generated header. Prints "OK" and exits with 0 when every check holds;
// prints each failed check and exits with 1 otherwise.
#include "generated_all.h"

#include "support/codegenfixture.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Shared by the whole program: a failed check only adds to this count and execution goes on, so
// one run can report several failures. main turns any nonzero count into exit code 1.
int failures = 0;

// The do/while(0) wrapper makes the macro a single statement, so it can be the body of a for loop
// without braces. It takes one argument, so a condition with a comma outside parentheses, as in a
// template argument list, would not compile. __LINE__ is the line where CHECK is written: a
// failure inside a helper such as checkField reports the helper's line, not the caller's.
#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::printf("FAILED line %d: %s\n", __LINE__, #condition);                             \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

using codegenfixture::CodegenSchema;

/// Sets a field through the generated setter, reads it back through the
/// generated getter and the generic API, and asks the generated permission
/// question against the generic one.
template <class Object, class Getter, class Setter, class Perm, class Value>
void checkField(const std::shared_ptr<Object> &object, const FwField *field, Getter getter, Setter setter,
                Perm perm, const Value &value)
{
    ((*object).*setter)(value);
    // The accessors come in as member pointers, so one template serves every field type. The
    // condition text printed on failure is the same for each field and does not tell which one
    // failed.
    CHECK(((*object).*getter)() == value);
    // Reading by the schema's type id catches a generated setter and getter that agree with each
    // other but use the wrong field.
    CHECK(object->valueByTypeId(field->typeId()) == IVariantEx(value));
    // Each bit is asked separately and only agreement is required, so the check holds for whatever
    // permissions the fixture grants.
    for (IFieldPerm bits : {IFP_READ, IFP_WRITE, IFP_INIT_WRITE})
        CHECK(((*object).*perm)(bits) == object->hasFieldPerm(field->typeId(), bits));
}

/// The generated node permission question against the generic one.
template <class Node>
void checkNodePerm(const Node &node, int64_t typeId)
{
    // The qualified call starts name lookup in INode, so it reaches the generic two-argument
    // method past the generated one-argument method of the same name, and it bypasses any virtual
    // override.
    for (INodePerm bits : {INP_NEW, INP_ATTACH, INP_DELETE, INP_DETACH})
        CHECK(node.hasNodePerm(bits) == node.INode::hasNodePerm(typeId, bits));
}

bool sameNode(const std::shared_ptr<FwNode> &a, const std::shared_ptr<FwNode> &b)
{
    // Compares node identity, not content. Two empty pointers count as different, so a missing
    // node cannot pass as a match.
    return a && a == b;
}

/// The class object at the far end of an association object, compared by
/// its object core (two class object nodes may share one object).
bool sameObject(const std::shared_ptr<FwNode> &a, const std::shared_ptr<INode> &b)
{
    auto x = IClassObject::fromFwNode(a);
    // b is dereferenced to get its node, so an empty b has to be caught first; it becomes an empty
    // y and the result is false.
    auto y = b ? IClassObject::fromFwNode(b->getNode$()) : nullptr;
    // Null objects are ruled out before the ids are compared, so two ends that both lead nowhere
    // do not count as the same object.
    return x && y && !x->isNull() && !y->isNull() && x->id() == y->id();
}

void checkTypeIds(const CodegenSchema &s)
{
    // The generated constants were fixed when the headers were written, while s is built in this
    // process. They match only if the fixture gives the same type ids on each run.
    CHECK(Tag::TYPE_ID == s.tag->typeId());
    CHECK(show::Item::TYPE_ID == s.item->typeId());
    CHECK(show::Playlist::TYPE_ID == s.playlist->typeId());
    CHECK(show::media::Clip::TYPE_ID == s.clip->typeId());
    CHECK(show::Playlist_Item::TYPE_ID == s.playlistItem->typeId());
    CHECK(show::media::Clip_Tag::TYPE_ID == s.clipTag->typeId());
    CHECK(show::Item_Tag::TYPE_ID == s.itemTag->typeId());
    CHECK(show::media::Clip_Clip::TYPE_ID == s.clipClip->typeId());
    CHECK(show::Rating::TYPE_ID == s.rating->typeId());
}

void checkClasses(const CodegenSchema &s)
{
    const std::shared_ptr<IServiceCtx> ctx = s.ctx;
    auto item = show::Item::Create(ctx);
    auto playlist = show::Playlist::Create(ctx);
    auto clip = show::media::Clip::Create(ctx);
    auto tag = Tag::Create(ctx);
    // CreateRef yields a usable pointer to a null object: isNull() is true, yet clazz() still
    // reports the class, as checked below.
    auto ref = show::Item::CreateRef(ctx);
    auto playlistRef = show::Playlist::CreateRef<show::Playlist>(ctx);
    auto asItem = show::Playlist::Create<show::Playlist>(ctx);

    CHECK(!item->isNull() && ref->isNull() && playlistRef->isNull());
    CHECK(item->clazz() == s.item && playlist->clazz() == s.playlist && clip->clazz() == s.clip);
    CHECK(tag->clazz() == s.tag && ref->clazz() == s.item && asItem->clazz() == s.playlist);

    // instanceOf<T> takes the class or a class derived from it.
    const std::shared_ptr<show::Item> playlistAsItem = playlist, clipAsItem = clip;
    CHECK(playlist->instanceOf() && playlistAsItem->instanceOf() && clipAsItem->instanceOf());
    // Both variables are pointers to Item, but one holds a Playlist and the other a Clip, so the
    // differing answers must come from the object and not from the pointer type.
    CHECK(playlistAsItem->instanceOf<show::Playlist>() && !clipAsItem->instanceOf<show::Playlist>());
    CHECK(clipAsItem->instanceOf<show::media::Clip>() && clip->instanceOf());
    CHECK(!item->instanceOf<show::Playlist>() && item->instanceOf() && tag->instanceOf());

    // fromFwNode: the class or a derived class, or a null object of exactly
    // the class; nothing else.
    CHECK(show::Item::fromFwNode(playlist->getNode$()));
    CHECK(show::Item::fromFwNode<show::media::Clip>(clip->getNode$()));
    CHECK(show::Playlist::fromFwNode(playlist->getNode$()));
    // An Item is not a Playlist: the conversion works from derived to base, not the other way.
    CHECK(!show::Playlist::fromFwNode(item->getNode$()));
    CHECK(show::Item::fromFwNode(ref->getNode$()));
    CHECK(!show::Playlist::fromFwNode(ref->getNode$()));
    CHECK(!Tag::fromFwNode(item->getNode$()));
    // The node of a Clip collection is refused as a single Clip, although its element class
    // matches.
    CHECK(!show::media::Clip::fromFwNode(show::media::ClipV::Create(ctx)->getNode$()));
    // An empty node pointer gives an empty result, so callers can pass on a lookup that found
    // nothing.
    CHECK(!Tag::fromFwNode(nullptr));

    // clone copies the node, keeping the values.
    tag->setLabel("news");
    auto tagCopy = tag->clone();
    // The node pointers must differ while the label set before the clone survives, which tells a
    // real copy from a second handle on the same node.
    CHECK(tagCopy && tagCopy->getNode$() != tag->getNode$() && tagCopy->getLabel() == "news");
    auto playlistCopy = playlist->clone<show::Playlist>(nullptr);
    CHECK(playlistCopy && playlistCopy->clazz() == s.playlist);

    checkNodePerm(*item, s.item->typeId());
    checkNodePerm(*playlist, s.playlist->typeId());
    checkNodePerm(*clip, s.clip->typeId());
    checkNodePerm(*tag, s.tag->typeId());
}

void checkVectors(const CodegenSchema &s)
{
    const std::shared_ptr<IServiceCtx> ctx = s.ctx;
    auto items = show::ItemV::Create(ctx);
    CHECK(items->clazz() == s.item && items->size() == 0);
    auto first = show::Item::Create(ctx);
    auto second = show::Item::Create(ctx);
    auto added = items->Add(second);
    // second is added before first is inserted at 0, so the expected order is first, second. An
    // Insert that ignored its index and appended would leave them reversed and fail below.
    auto inserted = items->Insert<show::Item>(0, first);
    CHECK(items->size() == 2);
    // Elements are matched with sameObject because the collection's nodes may differ from the ones
    // passed in while sharing the same object.
    CHECK(sameObject(items->at(0)->getNode$(), first) && sameObject(items->at(1)->getNode$(), second));
    CHECK(sameObject(added->getNode$(), second) && sameObject(inserted->getNode$(), first));
    CHECK(items->at<show::Item>(1)->instanceOf());

    // fromFwNode accepts only a collection of exactly the class.
    CHECK(show::ItemV::fromFwNode(items->getNode$()));
    CHECK(!show::PlaylistV::fromFwNode(items->getNode$()));
    CHECK(!show::ItemV::fromFwNode(show::PlaylistV::Create(ctx)->getNode$()));
    // A single object is refused as a collection, the mirror of the Clip case in checkClasses.
    CHECK(!show::ItemV::fromFwNode(first->getNode$()));
    CHECK(show::media::ClipV::fromFwNode(show::media::ClipV::Create(ctx)->getNode$()));
    CHECK(TagV::fromFwNode(TagV::Create(ctx)->getNode$()));

    auto copy = items->clone();
    // The copy is a separate collection node that holds both elements.
    CHECK(copy && copy->getNode$() != items->getNode$() && copy->size() == 2);

    checkNodePerm(*items, s.item->typeId());
    checkNodePerm(*show::PlaylistV::Create(ctx), s.playlist->typeId());
    checkNodePerm(*show::media::ClipV::Create(ctx), s.clip->typeId());
    checkNodePerm(*TagV::Create(ctx), s.tag->typeId());
}

void checkFields(const CodegenSchema &s)
{
    const std::shared_ptr<IServiceCtx> ctx = s.ctx;
    using show::Item;
    auto item = Item::Create(ctx);
    // The sample values differ from what an unset field returns, so a setter that did nothing
    // would be noticed.
    checkField(item, s.count16, &Item::getCount16, &Item::setCount16, &Item::hasCount16Perm, short(-7));
    checkField(item, s.count, &Item::getCount, &Item::setCount, &Item::hasCountPerm, 123456);
    // 2 to the power 40 is 1099511627776, too large for 32 bits, so narrowing anywhere on the way
    // would show. The cast comes before the shift because shifting a 32-bit int by 40 is
    // undefined.
    checkField(item, s.total, &Item::getTotal, &Item::setTotal, &Item::hasTotalPerm, int64_t(1) << 40);
    // 1.5 and -2.25 have exact binary representations, so comparing with == involves no rounding.
    checkField(item, s.ratio, &Item::getRatio, &Item::setRatio, &Item::hasRatioPerm, 1.5f);
    checkField(item, s.weight, &Item::getWeight, &Item::setWeight, &Item::hasWeightPerm, -2.25);
    checkField(item, s.active, &Item::getActive, &Item::setActive, &Item::hasActivePerm, true);
    checkField(item, s.initial, &Item::getInitial, &Item::setInitial, &Item::hasInitialPerm, 'x');
    checkField(item, s.symbol, &Item::getSymbol, &Item::setSymbol, &Item::hasSymbolPerm, std::string("\u00e9"));
    // The std::string is spelled out because Value is deduced from the argument; a bare literal
    // would make it a char array.
    checkField(item, s.title, &Item::getTitle, &Item::setTitle, &Item::hasTitlePerm, std::string("sunset"));
    checkField(item, s.day, &Item::getDay, &Item::setDay, &Item::hasDayPerm, IDate(2024, 2, 29));
    checkField(item, s.clock, &Item::getClock, &Item::setClock, &Item::hasClockPerm, ITime(23, 59, 58, 7));
    // The value ends in 123 milliseconds, so storage cut to whole seconds would return
    // 1700000000000 and fail.
    checkField(item, s.stamp, &Item::getStamp, &Item::setStamp, &Item::hasStampPerm,
               IDateTime::fromMsec(1700000000123));
    // 4000000000 is above the signed 32-bit maximum of 2147483647 but fits in unsigned, so a
    // detour through a signed int would be exposed.
    checkField(item, s.flags, &Item::getFlags, &Item::setFlags, &Item::hasFlagsPerm, 4000000000u);

    // A string getter returns a reference into the attribute itself: the
    // same object on every call, no temporary.
    const std::string &title = item->getTitle();
    CHECK(&title == &item->getTitle() && title == "sunset");
    // Two string fields must have different addresses, which excludes a single buffer shared by
    // the getters.
    CHECK(&item->getSymbol() != &title);

    // Shared values: file infos, byte buffers, lists and objects.
    auto file = IFileInfo::Create("clip.mp4", "/media/clip.mp4");
    item->setAttachment(file);
    CHECK(item->getAttachment() == file && item->valueByTypeId(s.attachment->typeId()).toFileInfo() == file);
    // The length 3 leaves out the literal's terminating zero byte.
    auto bytes = IByteBuffer::Create("abc", 3);
    item->setData(bytes);
    CHECK(item->getData() == bytes && item->valueByTypeId(s.data->typeId()).toByteBuffer() == bytes);
    item->setValues(IVariantV{IVariant(1), IVariant("two")});
    CHECK(item->getValues().size() == 2 && item->getValues()[1].toString() == "two");
    CHECK(item->valueByTypeId(s.values->typeId()).toVariantV()->size() == 2);
    auto tag = Tag::Create(ctx);
    // The setter takes the object by reference, not through a pointer. The checks use sameNode, so
    // the field must refer to the tag's own node and not to a copy.
    item->setRef(*tag);
    CHECK(sameNode(item->getRef().getNode$(), tag->getNode$()));
    CHECK(sameNode(item->valueByTypeId(s.ref->typeId()).toObject()->getNode$(), tag->getNode$()));
    // These four fields do not pass through checkField, so their permission methods are compared
    // here.
    for (IFieldPerm bits : {IFP_READ, IFP_WRITE}) {
        CHECK(item->hasAttachmentPerm(bits) == item->hasFieldPerm(s.attachment->typeId(), bits));
        CHECK(item->hasDataPerm(bits) == item->hasFieldPerm(s.data->typeId(), bits));
        CHECK(item->hasValuesPerm(bits) == item->hasFieldPerm(s.values->typeId(), bits));
        CHECK(item->hasRefPerm(bits) == item->hasFieldPerm(s.ref->typeId(), bits));
    }

    // Own fields of the other classes; inherited fields through the parent.
    auto playlist = show::Playlist::Create(ctx);
    checkField(playlist, s.name, &show::Playlist::getName, &show::Playlist::setName,
               &show::Playlist::hasNamePerm, std::string("morning"));
    // The setter is inherited from Item. Reading by the type id of title shows that the value
    // lands in the parent's field on the derived object.
    playlist->setTitle("inherited");
    CHECK(playlist->valueByTypeId(s.title->typeId()) == IVariantEx("inherited"));
    auto clip = show::media::Clip::Create(ctx);
    checkField(clip, s.length, &show::media::Clip::getLength, &show::media::Clip::setLength,
               &show::media::Clip::hasLengthPerm, 12.5);
    checkField(tag, s.label, &Tag::getLabel, &Tag::setLabel, &Tag::hasLabelPerm, std::string("blue"));

    // An unset field reads as the empty value of its type.
    auto fresh = Item::Create(ctx);
    // Unset and explicitly stored empty values look alike through these getters: an int field
    // reads 0 either way.
    CHECK(fresh->getTitle().empty() && fresh->getCount() == 0 && !fresh->getAttachment());
}

/// Playlist_Item (single-many) with its association class, its field and the
/// association Rating that hangs on it (single-many, end 0 an association).
void checkPlaylistItem(const CodegenSchema &s)
{
    const std::shared_ptr<IServiceCtx> ctx = s.ctx;
    auto playlist = show::Playlist::Create(ctx);
    auto first = show::Item::Create(ctx);
    auto second = show::media::Clip::Create(ctx);

    // Here and below, result types are written out instead of auto, so the compiler itself checks
    // what the generated navigators return.
    std::shared_ptr<show::Playlist_ItemV_F> items = playlist->getItemsAssocV();
    std::shared_ptr<show::Playlist_Item_F> link = items->Attach(first);
    // Inserting at 0 moves the earlier link to index 1, giving second, first. second is a Clip,
    // which the association accepts because Clip derives from Item.
    std::shared_ptr<show::Playlist_Item_F> linkAt = items->AttachAt(0, second);
    CHECK(items->size() == 2 && playlist->getItemsV()->size() == 2);
    CHECK(sameObject(items->at(0)->classObject(), second) && sameObject(items->at(1)->classObject(), first));
    // link was returned before the insertion and must still lead to first, although first is now
    // at index 1.
    CHECK(sameObject(link->getItem()->getNode$(), first));
    CHECK(linkAt->getItem<show::media::Clip>()->instanceOf<show::media::Clip>());
    CHECK(items->getItemV()->size() == 2 && sameObject(items->getItemV()->at(1)->getNode$(), first));
    // Links made through the generated classes must also be found by the generic lookup on the
    // playlist's node.
    auto generic = IAssocObjectV::fromFwNode(playlist->subAssocNodeByTypeId(s.playlistItem->typeId(), 0));
    CHECK(generic && generic->size() == 2);

    // The association class and its field.
    std::shared_ptr<show::Playlist_ItemV> plain = items;
    CHECK(plain->at(1)->TYPE_ID == s.playlistItem->typeId());
    // The cast makes Object the association class, so its field is tested without the direction
    // class.
    checkField(std::shared_ptr<show::Playlist_Item>(link), s.position, &show::Playlist_Item::getPosition,
               &show::Playlist_Item::setPosition, &show::Playlist_Item::hasPositionPerm, 3);
    checkNodePerm(*link, s.playlistItem->typeId());
    checkNodePerm(*plain, s.playlistItem->typeId());
    // The template calls hasNodePerm on the type it deduces, so the cast selects the association
    // class's method; the call on *link above covered the direction class.
    checkNodePerm(static_cast<show::Playlist_Item &>(*link), s.playlistItem->typeId());

    // From the item back to its playlist.
    std::shared_ptr<show::Playlist_Item_B> back = first->getPlaylistAssoc();
    // The _F classes lead from playlist to item and the _B classes the other way, so the far end
    // of this link is the playlist.
    CHECK(back && sameObject(back->getPlaylist()->getNode$(), playlist));
    CHECK(sameObject(first->getPlaylist()->getNode$(), playlist));
    CHECK(sameObject(first->getPlaylist<show::Playlist>()->getNode$(), playlist));
    auto other = show::Playlist::Create(ctx);
    auto single = show::Item::Create(ctx);
    // An item without a playlist still returns a link object, and Attach on it makes the link.
    // Fresh objects are used so that the two links in items stay as they are for the later counts.
    single->getPlaylistAssoc()->Attach(other);
    CHECK(sameObject(single->getPlaylist()->getNode$(), other));

    // Rating hangs on the link: from the link to its tags and back.
    auto tag = Tag::Create(ctx);
    std::shared_ptr<show::RatingV_F> ratings = link->getRatingAssocV();
    std::shared_ptr<show::Rating_F> rating = ratings->Attach(tag);
    // The unnamed tag goes to index 0, which moves the rating of tag to index 1; the Detach(1)
    // further down relies on that.
    ratings->AttachAt(0, Tag::Create(ctx));
    CHECK(ratings->size() == 2 && link->getRatingV()->size() == 2 && ratings->getTagV()->size() == 2);
    CHECK(sameObject(rating->getTag()->getNode$(), tag) && sameObject(ratings->at(1)->classObject(), tag));
    checkField(std::shared_ptr<show::Rating>(rating), s.stars, &show::Rating::getStars, &show::Rating::setStars,
               &show::Rating::hasStarsPerm, short(4));
    checkNodePerm(static_cast<show::Rating &>(*rating), s.rating->typeId());
    checkNodePerm(static_cast<show::RatingV &>(*ratings), s.rating->typeId());
    std::shared_ptr<show::Rating_B> placement = tag->getPlacementAssoc();
    CHECK(placement && placement->association() == s.rating);
    // The far end of this association is a link, not a class object, so the nodes are compared
    // with sameNode; sameObject works on class objects.
    CHECK(tag->getPlacement() && sameNode(tag->getPlacement()->getNode$(), placement->getPlaylist_Item()->getNode$()));

    // Direction classes accept only their own association.
    CHECK(show::Playlist_Item_F::fromFwNode(link->getNode$()));
    CHECK(show::Playlist_Item_B::fromFwNode(back->getNode$()));
    // Both are single links, so it is the association that decides the refusal.
    CHECK(!show::Rating_F::fromFwNode(link->getNode$()));
    CHECK(!show::Playlist_Item_F::fromFwNode(playlist->getNode$()));
    CHECK(show::Playlist_ItemV_F::fromFwNode(items->getNode$()));
    CHECK(!show::RatingV_F::fromFwNode(items->getNode$()));
    CHECK(show::RatingV_F::fromFwNode(ratings->getNode$()) && show::Rating_B::fromFwNode(placement->getNode$()));
    // A single link is refused as a collection even when the association is the right one.
    CHECK(!show::Playlist_ItemV_F::fromFwNode(link->getNode$()));
    CHECK(link->clone() && back->clone() && items->clone()->size() == 2 && rating->clone());
    CHECK(ratings->clone()->size() == 2 && placement->clone());

    // Detach along both associations (the rating first: detaching a link
    // detaches what hangs on it).
    ratings->Detach(1);
    CHECK(ratings->size() == 1 && link->getRatingV()->size() == 1);
    // The rating at index 0 still hangs on this link, so this call detaches a link that has
    // something attached to it.
    items->Detach(1);
    // Index 1 held the link to first, so second remains at index 0.
    CHECK(items->size() == 1 && playlist->getItemsV()->size() == 1 && sameObject(items->at(0)->classObject(), second));
    items->Detach(0);
    CHECK(items->size() == 0 && playlist->getItemsV()->size() == 0);
}

/// Clip_Tag (many-single) and Item_Tag (single-single).
void checkTags(const CodegenSchema &s)
{
    const std::shared_ptr<IServiceCtx> ctx = s.ctx;
    auto clip = show::media::Clip::Create(ctx);
    auto tag = Tag::Create(ctx);

    // A clip has at most one tag, so the navigator returns one link object instead of a
    // collection, and it exists before anything is attached.
    std::shared_ptr<show::media::Clip_Tag_F> tagLink = clip->getTagAssoc();
    tagLink->Attach(tag);
    CHECK(sameObject(clip->getTag()->getNode$(), tag) && sameObject(clip->getTag<Tag>()->getNode$(), tag));
    CHECK(sameObject(tagLink->getTag()->getNode$(), tag));
    checkNodePerm(static_cast<show::media::Clip_Tag &>(*tagLink), s.clipTag->typeId());
    CHECK(show::media::Clip_Tag_F::fromFwNode(tagLink->getNode$()) && tagLink->clone());

    // From the tag to its clips.
    auto other = show::media::Clip::Create(ctx);
    std::shared_ptr<show::media::Clip_TagV_B> clips = tag->getClipsAssocV();
    std::shared_ptr<show::media::Clip_Tag_B> clipLink = clips->Attach(other);
    clips->AttachAt(0, show::media::Clip::Create(ctx));
    // Two clips are attached from this end, and the clip linked from the other end may be counted
    // too. Hence only a lower bound is checked, and the steps below use the actual size.
    CHECK(clips->size() >= 2 && tag->getClipsV()->size() == clips->size());
    CHECK(clips->getClipV()->size() == clips->size());
    CHECK(sameObject(clipLink->getClip()->getNode$(), other) && clipLink->getClip<show::media::Clip>());
    // other was appended and the later clip went in at index 0, so other is last whatever the size
    // is.
    CHECK(sameObject(clips->at(clips->size() - 1)->classObject(), other));
    std::shared_ptr<show::media::Clip_TagV> plain = clips;
    CHECK(plain->at(0) && plain->at(0)->association() == s.clipTag);
    checkNodePerm(*plain, s.clipTag->typeId());
    CHECK(show::media::Clip_TagV_B::fromFwNode(clips->getNode$()) && clips->clone());
    CHECK(show::media::Clip_Tag_B::fromFwNode(clipLink->getNode$()) && clipLink->clone());
    const uint64_t before = clips->size();
    clips->Detach(0);
    // The count is compared with the one taken just before, so the check does not depend on how
    // many clips there were.
    CHECK(clips->size() == before - 1);
    tagLink->Detach();

    // Item_Tag: one badge per item, one owner per tag.
    auto item = show::Playlist::Create(ctx);
    auto badge = Tag::Create(ctx);
    std::shared_ptr<show::Item_Tag_F> badgeLink = item->getBadgeAssoc();
    badgeLink->Attach(badge);
    CHECK(sameObject(item->getBadge()->getNode$(), badge) && sameObject(badgeLink->getTag<Tag>()->getNode$(), badge));
    checkNodePerm(static_cast<show::Item_Tag &>(*badgeLink), s.itemTag->typeId());
    // tagLink also leads to a Tag but belongs to Clip_Tag, so a matching far end is not enough to
    // be accepted.
    CHECK(show::Item_Tag_F::fromFwNode(badgeLink->getNode$()) && !show::Item_Tag_F::fromFwNode(tagLink->getNode$()));
    CHECK(badgeLink->clone());
    badgeLink->Detach();
    // After the detach the navigator returns a null object rather than an empty pointer, which is
    // why isNull() can be called on it.
    CHECK(item->getBadge()->isNull());
    // The link made from the other end, with the optional link instance
    // left empty.
    auto owned = Tag::Create(ctx);
    std::shared_ptr<show::Item_Tag_B> ownerLink = owned->getOwnerAssoc();
    // The item's earlier badge was detached above, so both ends of this one-to-one association are
    // free again.
    ownerLink->Attach(item, nullptr);
    CHECK(sameObject(owned->getOwner()->getNode$(), item) && owned->getOwner<show::Playlist>());
    CHECK(sameObject(ownerLink->getItem()->getNode$(), item));
    CHECK(show::Item_Tag_B::fromFwNode(ownerLink->getNode$()) && ownerLink->clone());
    ownerLink->Detach();
    CHECK(owned->getOwner()->isNull());
}

/// Clip_Clip (many-many, recursive): both navigator groups of Clip.
void checkClipClip(const CodegenSchema &s)
{
    const std::shared_ptr<IServiceCtx> ctx = s.ctx;
    auto a = show::media::Clip::Create(ctx);
    auto b = show::media::Clip::Create(ctx);
    auto c = show::media::Clip::Create(ctx);

    std::shared_ptr<show::media::Clip_ClipV_F> after = a->getAfterAssocV();
    std::shared_ptr<show::media::Clip_Clip_F> toB = after->Attach(b);
    // after now holds c, b: b was appended first, then c was put in front of it.
    after->AttachAt(0, c);
    CHECK(a->getAfterV()->size() == 2 && after->getClipV()->size() == 2);
    CHECK(sameObject(toB->getClip()->getNode$(), b) && sameObject(after->at(0)->getClip()->getNode$(), c));

    // The other end sees the link from a: c has a before it.
    std::shared_ptr<show::media::Clip_ClipV_B> before = c->getBeforeAssocV();
    // Nothing was attached from c's side; its only entry is the link that a made.
    CHECK(before->size() == 1 && sameObject(before->at(0)->getClip()->getNode$(), a));
    auto d = show::media::Clip::Create(ctx);
    std::shared_ptr<show::media::Clip_Clip_B> toB2 = before->Attach(b);
    // before starts as a, becomes a, b with the Attach, and d, a, b with this insertion. The
    // indexes used below follow from that order.
    before->AttachAt(0, d);
    CHECK(c->getBeforeV()->size() == 3 && before->getClipV()->size() == 3);
    CHECK(sameObject(before->getClipV()->at(0)->getNode$(), d) && sameObject(before->at(2)->classObject(), b));
    // Index 1 is the link created from a's side, here seen in the opposite direction.
    std::shared_ptr<show::media::Clip_Clip_B> toA = before->at(1);
    CHECK(sameObject(toA->getClip<show::media::Clip>()->getNode$(), a) && sameObject(toB2->getClip()->getNode$(), b));
    std::shared_ptr<show::media::Clip_ClipV> plain = before;
    CHECK(plain->at(0)->TYPE_ID == s.clipClip->typeId());
    checkNodePerm(*plain, s.clipClip->typeId());
    checkNodePerm(static_cast<show::media::Clip_Clip &>(*toA), s.clipClip->typeId());
    CHECK(show::media::Clip_ClipV_F::fromFwNode(after->getNode$()) && show::media::Clip_ClipV_B::fromFwNode(before->getNode$()));
    CHECK(show::media::Clip_Clip_F::fromFwNode(toB->getNode$()) && show::media::Clip_Clip_B::fromFwNode(toA->getNode$()));
    CHECK(!show::media::Clip_ClipV_F::fromFwNode(c->getTagAssoc()->getNode$()));
    CHECK(after->clone()->size() == 2 && before->clone()->size() == 2 && toA->clone() && toB->clone());
    // Takes b out of c, b and leaves c.
    after->Detach(1);
    // Takes d out of d, a, b and leaves a, b, so b is at index 1. The link between a and c stays
    // in both collections.
    before->Detach(0);
    CHECK(after->size() == 1 && sameObject(after->at(0)->classObject(), c));
    CHECK(before->size() == 2 && sameObject(before->at(1)->classObject(), b));
}

} // namespace

int main()
{
    try {
        // Built inside the try block, so an IException thrown while setting up the schema is
        // reported like one from a check. The same schema serves all groups, and each group
        // creates its own objects.
        CodegenSchema schema;
        checkTypeIds(schema);
        checkClasses(schema);
        checkVectors(schema);
        checkFields(schema);
        checkPlaylistItem(schema);
        checkTags(schema);
        checkClipClip(schema);
    } catch (const IException &e) {
        // An exception skips the groups that have not run yet, so the program fails here whatever
        // the failure count is.
        std::printf("IException: %s\n", e.formatAll().c_str());
        return 1;
    }
    // Tested after the last group, so OK is printed only when the count is still zero.
    if (failures)
        return 1;
    std::printf("OK\n");
    return 0;
}
