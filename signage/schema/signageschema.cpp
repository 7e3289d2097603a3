/*
 * Fills a root package with the signage model and can print a package back as sorted text. build()
 * runs in stages that lean on each other: classes first, parents before children, then fields,
 * then associations with the fields and associations that hang on them, and prepare() last. The
 * Builder numbers all these elements from one counter, so the order of the calls decides the ids.
 * describe() walks the finished graph from the package through classes into associations and
 * leaves ids out of its text, so two schemas can be compared without regard to build order.
 */
#include "signageschema.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"

#include "iexception.h"
#include "ivariant.h"

#include <functional>
#include <set>

namespace signageschema {

namespace {

/// Builds elements into one root package with ids counting up from 1.
class Builder {
public:
    // Looks up both base classes before anything is created, so a package without them fails with
    // an exception while still unchanged. The root must be stored first, because builtIn()
    // searches it.
    explicit Builder(FwPackage *root) : m_root(root)
    {
        // Built-in types have negative ids and those made here count up from 1, so the two ranges
        // cannot collide; describe() relies on the same split to leave the built-ins out.
        m_classObject = builtIn(-2, "IClassObject");
        m_assocObject = builtIn(-3, "IAssocObject");
    }

    // Creates a class together with the generalization that ties it to its parent, or to
    // IClassObject when none is given. This takes two ids: Media gets 1 and its generalization 2,
    // Image gets 3 and 4. The parent must already exist, since its pointer is passed in.
    FwClass *clazz(const char *name, FwClass *parent = nullptr)
    {
        auto *result = new FwClass(m_root->serviceCtx(), m_nextId++, name, /*notPersistent=*/false, "", /*isModule=*/false,
                                   m_root, /*localCopy=*/false);
        FwClass *base = parent ? parent : m_classObject;
        // The pointer is dropped on purpose: the constructor receives both types and the link is
        // later found through the child's generalization(). The name reads parent first, as in
        // "Media<-Image".
        new FwGeneralization(m_root->serviceCtx(), m_nextId++, base->name() + "<-" + name, base, result, /*localCopy=*/false);
        return result;
    }

    // End 0 may be a class or another association, while end 1 is always a class, so an
    // association that hangs on another must name that one as end 0. Like a class it uses two ids,
    // the second for its generalization under IAssocObject. Neither end cascades a delete.
    FwAssociation *association(const char *name, FwTypeEx *end0, const char *role0, FwMultiplicity holds0,
                               FwClass *end1, const char *role1, FwMultiplicity holds1)
    {
        auto *result = new FwAssociation(m_root->serviceCtx(), m_nextId++, name, /*notPersistent=*/false, end0, role0, holds0,
                                         /*onDeleteCascade0=*/false, end1, role1, holds1,
                                         /*onDeleteCascade1=*/false, /*withHistory=*/false, /*localCopy=*/false);
        new FwGeneralization(m_root->serviceCtx(), m_nextId++, std::string("IAssocObject<-") + name, m_assocObject, result,
                             /*localCopy=*/false);
        return result;
    }

    // Takes a class or an association as owner; a field on an association holds a value for the
    // link itself and not for either object. Uses one id.
    void field(FwTypeEx *owner, const char *name, uint8_t type)
    {
        new FwField(m_root->serviceCtx(), m_nextId++, name, type, /*typeSize=*/0, /*withHistory=*/false, owner,
                    /*localCopy=*/false);
    }

private:
    // Throws when the id is unknown and also when it belongs to something that is not an FwClass,
    // since the cast gives null in both cases.
    FwClass *builtIn(int id, const char *name) const
    {
        auto *result = dynamic_cast<FwClass *>(m_root->findClassById(id));
        if (!result)
            throw IException(IEX_INTERNAL, "signage/schema", __LINE__, "signageschema::build",
                             std::string("the root package has no built-in class ") + name);
        return result;
    }

    // Not owned. The builder deletes nothing it creates, so the elements outlive it.
    FwPackage *m_root;
    FwClass *m_classObject = nullptr;
    FwClass *m_assocObject = nullptr;
    // Shared by classes, generalizations, associations and fields; inserting a call in build()
    // therefore shifts the id of whatever is created after it.
    int m_nextId = 1;
};

// At most one, and none is allowed: the lower bound is 0, so an object may exist without its
// partner.
FwMultiplicity one()
{
    return FwMultiplicity(0, 1);
}

FwMultiplicity many()
{
    return FwMultiplicity();
}

// Writes a multiplicity as "min..max". The upper bound of a default FwMultiplicity, which is what
// many() returns, is shown as "*"; one() gives "0..1".
std::string bounds(const IMultiplicity &m)
{
    const std::string upper = m.maxAssoc() == FwMultiplicity().maxAssoc() ? "*" : std::to_string(m.maxAssoc());
    return std::to_string(m.minAssoc()) + ".." + upper;
}

} // namespace

// Expects a root package that already has the built-in classes and throws IException if one is
// missing. Meant for one run per package, as the ids start again at 1 with each Builder.
void build(FwPackage *root)
{
    Builder b(root);

    // Media library.
    FwClass *media = b.clazz("Media");
    // The result is kept only for classes that later get a field, a subclass or an association;
    // Image, Video and PDF add nothing to what Media declares.
    b.clazz("Image", media);
    b.clazz("Video", media);
    b.clazz("PDF", media);
    FwClass *folder = b.clazz("Folder");

    // Templates and playlists with their items.
    FwClass *templ = b.clazz("Template");
    FwClass *playlist = b.clazz("Playlist");
    FwClass *playlistItem = b.clazz("PlaylistItem");
    FwClass *mediaItem = b.clazz("MediaItem", playlistItem);
    b.clazz("ImageItem", mediaItem);
    b.clazz("VideoItem", mediaItem);
    b.clazz("PDFItem", mediaItem);
    FwClass *nestedItem = b.clazz("NestedItem", playlistItem);
    b.clazz("SequenceItem", nestedItem);
    b.clazz("ParallelItem", nestedItem);
    b.clazz("ScheduleItem", nestedItem);
    FwClass *textItem = b.clazz("TextItem", playlistItem);
    FwClass *webItem = b.clazz("WebItem", playlistItem);

    // Platforms, devices, packages and add-ons, schedules, logs.
    FwClass *platform = b.clazz("Platform");
    FwClass *device = b.clazz("Device");
    FwClass *keyTable = b.clazz("KeyTable");
    FwClass *apk = b.clazz("Apk");
    FwClass *addOn = b.clazz("AddOn");
    FwClass *webAddOn = b.clazz("WebAddOn", addOn);
    FwClass *schedule = b.clazz("Schedule");
    FwClass *event = b.clazz("Event");
    FwClass *log = b.clazz("Log");

    // The 27 classes above used ids 1 to 54, so this field gets 55. One more class above would
    // move it to 57.
    b.field(media, "MediaFile", IV_FILEINFO);
    b.field(media, "icon", IV_FILEINFO);
    b.field(media, "iconFullRes", IV_FILEINFO);
    b.field(media, "width", IV_INT);
    b.field(media, "height", IV_INT);
    b.field(media, "duration", IV_INT64);

    b.field(folder, "name", IV_STRING);

    b.field(templ, "Name", IV_STRING);
    b.field(templ, "icon", IV_FILEINFO);

    b.field(playlist, "Name", IV_STRING);
    b.field(playlist, "Width", IV_INT);
    b.field(playlist, "Height", IV_INT);
    b.field(playlist, "format", IV_STRING);
    b.field(playlist, "icon", IV_FILEINFO);
    b.field(playlist, "isTemplatePlaylist", IV_BOOL);

    b.field(playlistItem, "x", IV_INT);
    b.field(playlistItem, "y", IV_INT);
    b.field(playlistItem, "width", IV_INT);
    b.field(playlistItem, "height", IV_INT);
    b.field(playlistItem, "lockFlags", IV_INT);
    b.field(playlistItem, "begin", IV_TIME);
    b.field(playlistItem, "duration", IV_TIME);
    b.field(playlistItem, "repeatCount", IV_INT);
    b.field(playlistItem, "durationMode", IV_INT);
    b.field(playlistItem, "backgroundColor", IV_UINT);
    b.field(playlistItem, "aspectRatio", IV_FLOAT);

    b.field(mediaItem, "fillMode", IV_SHORT);

    b.field(textItem, "sourceText", IV_STRING);
    b.field(textItem, "text", IV_STRING);
    b.field(textItem, "fontFamily", IV_STRING);
    b.field(textItem, "textSize", IV_INT);
    b.field(textItem, "runningText", IV_BOOL);
    b.field(textItem, "verticalAlignment", IV_SHORT);
    b.field(textItem, "horizontalAlignment", IV_SHORT);

    b.field(webItem, "link", IV_STRING);
    b.field(webItem, "data", IV_STRING);
    b.field(webItem, "scale", IV_SHORT);

    b.field(platform, "Name", IV_STRING);

    b.field(device, "Name", IV_STRING);
    b.field(device, "PlaylistTS", IV_DATETIME);
    b.field(device, "PublishedOnDeviceTS", IV_DATETIME);
    b.field(device, "PowerOnOffTS", IV_DATETIME);
    b.field(device, "downloadProgress", IV_SHORT);
    // Reported by the player and only named by the device table's query.
    b.field(device, "Key", IV_STRING);
    b.field(device, "width", IV_INT);
    b.field(device, "height", IV_INT);
    b.field(device, "ramSize", IV_INT64);
    b.field(device, "AppVersion", IV_STRING);
    b.field(device, "SystemSchemaVersion", IV_STRING);
    b.field(device, "ObjectSchemaVersion", IV_STRING);
    b.field(device, "UserSchemaVersion", IV_STRING);

    b.field(keyTable, "Key", IV_INT);
    b.field(keyTable, "Text", IV_STRING);

    b.field(apk, "ApkFile", IV_FILEINFO);

    b.field(webAddOn, "file", IV_FILEINFO);

    b.field(event, "startDate", IV_DATE);
    b.field(event, "endDate", IV_DATE);
    b.field(event, "startTime", IV_TIME);
    b.field(event, "endTime", IV_TIME);
    b.field(event, "repeatType", IV_INT);
    b.field(event, "repeatFrequency", IV_INT);
    b.field(event, "weekDays", IV_INT);

    b.field(log, "DeviceName", IV_STRING);
    b.field(log, "DeviceKey", IV_STRING);
    b.field(log, "Status", IV_STRING);
    b.field(log, "Playlist", IV_STRING);
    b.field(log, "Details", IV_STRING);

    // End 0 first; "holds" is the multiplicity of the end: how many objects
    // of that end one object of the other end reaches.
    b.association("Folder_Media", folder, "Folder", one(), media, "Media", many());
    // Both ends are the same class, so the role names alone tell them apart. A folder has at most
    // one parent, and a top folder has none.
    b.association("parentFolder_childFolder", folder, "parentFolder", one(), folder, "childFolder", many());
    b.association("Template_Playlist", templ, "Template", one(), playlist, "Playlist", one());
    // A playlist reaches one item directly, the root of its tree; further items hang below it
    // through ParentNestedItem_ChildItem.
    b.association("Playlist_PlaylistItem", playlist, "Playlist", one(), playlistItem, "PlaylistItem", one());
    FwAssociation *childItem =
        b.association("ParentNestedItem_ChildItem", nestedItem, "ParentNestedItem", one(), playlistItem,
                      "ChildItem", many());
    // Stored on the link between parent and child, so the item itself does not carry it.
    b.field(childItem, "Position", IV_SHORT);
    // Hangs on the parent-child link and not on the child, which is why the association's pointer
    // was kept. The generator's main includes the headers of such associations before the others.
    b.association("ParentNestedItem_ChildItem_ItemSchedule", childItem, "ParentNestedItem_ChildItem", one(),
                  schedule, "ItemSchedule", one());
    // Many items may show the same media, whereas the scaled media of the next association belongs
    // to at most one item.
    b.association("MediaItem_Media", mediaItem, "MediaItem", many(), media, "Media", one());
    b.association("MediaItemScaled_MediaScaled", mediaItem, "MediaItemScaled", one(), media, "MediaScaled", one());
    b.association("WebItem_WebAddOn", webItem, "WebItem", many(), webAddOn, "WebAddOn", one());
    b.association("BeginSync_BeginSyncRef", playlistItem, "BeginSync", one(), playlistItem, "BeginSyncRef", one());
    // An item may end with several: a video that ends with its own media is
    // also the end of the parallel or sequence that ends with it.
    b.association("EndSync_EndSyncRef", playlistItem, "EndSync", many(), playlistItem, "EndSyncRef", one());
    b.association("PlaylistItem_Schedule", playlistItem, "PlaylistItem", one(), schedule, "Schedule", one());
    b.association("Schedule_Event", schedule, "Schedule", one(), event, "Event", many());
    FwAssociation *platformPlaylist =
        b.association("Platform_Playlist", platform, "Platform", many(), playlist, "Playlist", many());
    // The schedule belongs to one pairing of platform and playlist, so the same playlist can have
    // a different schedule on another platform.
    b.association("Platform_Playlist_Schedule", platformPlaylist, "Platform_Playlist", one(), schedule, "Schedule",
                  one());
    FwAssociation *deviceApk = b.association("Device_Apk", device, "Device", many(), apk, "Apk", one());
    b.field(deviceApk, "deletePlaylists", IV_BOOL);
    b.association("Device_Playlist", device, "Device", many(), playlist, "Playlist", one());
    b.association("Device_Platform", device, "Device", many(), platform, "Platform", one());
    // The status entry's text is Status.Text; the details the player sent
    // with it belong to the device's link (StatusAssoc.Text).
    FwAssociation *deviceStatus = b.association("Device_Status", device, "Device", many(), keyTable, "Status", one());
    b.field(deviceStatus, "Text", IV_STRING);
    b.association("Device_PowerOnOff", device, "Device", one(), schedule, "PowerOnOff", one());

    // Must stay last, after the final element has been added; callers read the schema once build()
    // has returned.
    root->prepare();
}

// Returns one line per package, class, association and field, sorted by text. Changes nothing in
// the package, and an empty one without printable elements gives an empty string.
std::string describe(const IPackage *root)
{
    // The set sorts the lines and merges equal ones, so neither creation order nor the path of the
    // walk shows in the result.
    std::set<std::string> lines;
    // An association is reached from both of its ends, and parentFolder_childFolder twice from one
    // class; remembering visited types prints it once and ends the recursion.
    std::set<const ITypeEx *> seen;
    std::function<void(const ITypeEx *)> addType = [&](const ITypeEx *type) {
        // Built-in types stop here, before their fields and associations are looked at. The type
        // is marked as seen before the walk goes deeper, which is what breaks cycles.
        if (!type || type->id() < 0 || !seen.insert(type).second)
            return;
        const IGeneralization *g = type->generalization();
        // Stays empty when there is no generalization or it has no parent; the line then ends
        // after the colon.
        const std::string parent = g && g->parent() ? g->parent()->qualifiedName() : std::string();
        // Associations are types too, so they arrive through the same function and are told apart
        // by the cast. For Folder_Media the first end prints with role Folder and "0..1".
        if (auto *a = dynamic_cast<const IAssociation *>(type)) {
            lines.insert("association " + a->qualifiedName() + " : " + parent + " (" +
                         a->typeEx(0)->qualifiedName() + " " + a->role(0) + " " + bounds(a->multiplicity(0)) +
                         ") (" + a->typeEx(1)->qualifiedName() + " " + a->role(1) + " " +
                         bounds(a->multiplicity(1)) + ")");
        } else {
            lines.insert("class " + type->qualifiedName() + " : " + parent);
        }
        for (int i = 0; i < type->fieldCount(); ++i) {
            const IField *f = type->field(i);
            // The type is written as its number, so a changed field type shows up as a changed
            // line.
            lines.insert("field " + type->qualifiedName() + "." + f->name() + " " + std::to_string(f->type()));
        }
        // Also run for associations, which is how Platform_Playlist_Schedule is found: from
        // Platform to Platform_Playlist and on to it.
        for (int i = 0; i < type->associationCount(); ++i)
            addType(type->association(i));
    };
    std::function<void(const IPackage *)> addPackage = [&](const IPackage *package) {
        // A package with a negative id gets no line of its own, but its classes and subpackages
        // are still walked.
        if (package->id() >= 0)
            lines.insert("package " + package->qualifiedName());
        for (int i = 0; i < package->classCount(); ++i)
            addType(package->clazz(i));
        for (int i = 0; i < package->subPackageCount(); ++i)
            addPackage(package->subPackage(i));
    };
    addPackage(root);

    std::string text;
    for (const std::string &line : lines)
        text += line + '\n';
    return text;
}

} // namespace signageschema
