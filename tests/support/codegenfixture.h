// The schema of the C++ generator tests, built in code on a real service
// context. The generator's tests write headers for it, and the program that
// compiles against those headers builds the same schema, so that the type ids
// compiled into the generated classes name its types.
//
//   "/" (-1)                       container with the built-in classes
//     Tag (-20)        <- IClassObject; label (string)
//     show (-11)
//       Item (-21)     <- IClassObject; one field of every field type 1-17
//       Playlist (-22) <- Item; name (string)
//       media (-12)                  (package show::media)
//         Clip (-23)   <- show::Item; length (double)
//   associations (ends: type "role" multiplicity)
//     Playlist_Item (-30)  Playlist "playlist" 0..1 - Item "items" 0..*;
//                          position (int)
//     Clip_Tag (-31)       Clip "clips" 0..* - Tag "tag" 0..1
//     Item_Tag (-32)       Item "owner" 0..1 - Tag "badge" 0..1
//     Clip_Clip (-33)      Clip "before" 0..* - Clip "after" 0..*
//                          (recursive)
//     Rating (-34)         Playlist_Item "placement" 0..1 - Tag "rating"
//                          0..* (an association on an association); stars
//                          (short)
//   every association <- IAssocObject
//
// So there is one association of each multiplicity pair: single-many
// (Playlist_Item), many-single (Clip_Tag), single-single (Item_Tag, Rating's
// end 0 is single) and many-many (Clip_Clip).
#pragma once

#include "support/schemafixture.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/runtime/fwservicectx.h"

#include "ivariant.h"

#include <memory>

namespace codegenfixture {

struct CodegenSchema {
    int nextGeneralizationId = -70; // ids of the generalization links, counting down
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("CodegenTest");
    FwPackage *root = ctx->fwRootPackage();
    FwClass *iClassObject = dynamic_cast<FwClass *>(root->findClassById(-2));
    FwClass *iAssocObject = dynamic_cast<FwClass *>(root->findClassById(-3));

    FwPackage *show = new FwPackage(ctx.get(), -11, "show", root, false);
    FwPackage *media = new FwPackage(ctx.get(), -12, "media", show, false);

    FwClass *tag = makeClass(-20, "Tag", root, iClassObject);
    FwClass *item = makeClass(-21, "Item", show, iClassObject);
    FwClass *playlist = makeClass(-22, "Playlist", show, item);
    FwClass *clip = makeClass(-23, "Clip", media, item);

    FwField *label = field(-40, "label", IV_STRING, tag);
    // Item: one field per field type, in type order.
    FwField *count16 = field(-41, "count16", IV_SHORT, item);
    FwField *count = field(-42, "count", IV_INT, item);
    FwField *total = field(-43, "total", IV_INT64, item);
    FwField *ratio = field(-44, "ratio", IV_FLOAT, item);
    FwField *weight = field(-45, "weight", IV_DOUBLE, item);
    FwField *active = field(-46, "active", IV_BOOL, item);
    FwField *initial = field(-47, "initial", IV_CHAR, item);
    FwField *symbol = field(-48, "symbol", IV_CHARSTR, item);
    FwField *title = field(-49, "title", IV_STRING, item);
    FwField *day = field(-50, "day", IV_DATE, item);
    FwField *clock = field(-51, "clock", IV_TIME, item);
    FwField *stamp = field(-52, "stamp", IV_DATETIME, item);
    FwField *attachment = field(-53, "attachment", IV_FILEINFO, item);
    FwField *data = field(-54, "data", IV_BYTEBUFFER, item);
    FwField *values = field(-55, "values", IV_LIST, item);
    FwField *ref = field(-56, "ref", IV_OBJECT, item);
    FwField *flags = field(-57, "flags", IV_UINT, item);
    FwField *name = field(-58, "name", IV_STRING, playlist);
    FwField *length = field(-59, "length", IV_DOUBLE, clip);

    FwAssociation *playlistItem = makeAssociation(-30, "Playlist_Item", playlist, "playlist", single(),
                                                  item, "items", many());
    FwAssociation *clipTag = makeAssociation(-31, "Clip_Tag", clip, "clips", many(), tag, "tag", single());
    FwAssociation *itemTag = makeAssociation(-32, "Item_Tag", item, "owner", single(), tag, "badge", single());
    FwAssociation *clipClip = makeAssociation(-33, "Clip_Clip", clip, "before", many(), clip, "after", many());
    FwAssociation *rating =
        makeAssociation(-34, "Rating", playlistItem, "placement", single(), tag, "rating", many());

    FwField *position = field(-60, "position", IV_INT, playlistItem);
    FwField *stars = field(-61, "stars", IV_SHORT, rating);

    CodegenSchema() { root->prepare(); }

private:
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

} // namespace codegenfixture
