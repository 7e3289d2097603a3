// The generated model classes against the seeded service: type ids, every
// navigator the client relies on, field values of each member type, a media
// file saved and read back, and the scope strings of the client's pages.
#include "../rig/rig.h"
#include "signagemodel.h"

#include "support/testsupport.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/scope/iscope.h"

#include "cmhash.h"
#include "ibytebuffer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Sends generated model objects through a signed-in service session and compares what comes back
// with what was put in. The fixture holds one administrator connection and one task for the
// running test. Objects are created on the connection's service context, linked in memory and
// handed to save(), which stores and commits them. Tests then read into fresh objects through a
// scope string, so the assertions look at values that were read and not at the objects that were
// saved. Three tests save no data: they check the type ids, the navigators and the parsing of
// scope strings.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { admin = rig::signIn("admin"); }
    // The framework calls this after a failed ASSERT too, so an aborted test still signs out.
    void TearDown() override { rig::signOut(admin); }

    // The cast gives null for any other kind of service context and its result is used at once, so
    // this works only while the connection's context is an FwServiceCtx.
    FwPackage *root() const { return dynamic_cast<FwServiceCtx *>(admin.serviceCtx.get())->fwRootPackage(); }

    /// Saves `node` and commits.
    void save(const std::shared_ptr<INode> &node)
    {
        // The commit must follow the save in the same session. Callers pass only the top object of
        // a graph: a text item attached to a playlist, or an image attached to a folder, is
        // expected to be stored along with it.
        task.saveNode(admin.session, node);
        task.commitSession(admin.session);
    }

    rig::Connection admin;
    IServerTask task;
};

// Builds the id and the expected name from one token, so the two cannot drift apart: TYPE(Media)
// gives Media::TYPE_ID cast to int64_t, paired with the text "Media".
#define TYPE(name) {static_cast<int64_t>(name::TYPE_ID), #name}

// Ties three sources together for each listed type: the constant compiled into the model class,
// the type the service stores under that id, and the hash of that type's qualified name. A rename
// or a changed hash on one side alone fails here.
TEST_F(ModelTest, EveryTypeIdIsTheHashOfTheQualifiedNameAndTheSeededServicesId)
{
    // A new model class is covered only once it is added to this list; nothing here compares the
    // list with the types the service holds.
    const std::pair<int64_t, const char *> types[] = {
        TYPE(Media), TYPE(Image), TYPE(Video), TYPE(PDF), TYPE(Folder), TYPE(Template), TYPE(Playlist),
        TYPE(PlaylistItem), TYPE(MediaItem), TYPE(ImageItem), TYPE(VideoItem), TYPE(PDFItem), TYPE(NestedItem),
        TYPE(SequenceItem), TYPE(ParallelItem), TYPE(ScheduleItem), TYPE(TextItem), TYPE(WebItem),
        TYPE(Platform), TYPE(Device), TYPE(KeyTable), TYPE(Apk), TYPE(AddOn), TYPE(WebAddOn), TYPE(Schedule),
        TYPE(Event), TYPE(Log), TYPE(Folder_Media), TYPE(parentFolder_childFolder), TYPE(Template_Playlist),
        TYPE(Playlist_PlaylistItem), TYPE(ParentNestedItem_ChildItem), TYPE(ParentNestedItem_ChildItem_ItemSchedule),
        TYPE(MediaItem_Media), TYPE(MediaItemScaled_MediaScaled), TYPE(WebItem_WebAddOn),
        TYPE(BeginSync_BeginSyncRef), TYPE(EndSync_EndSyncRef), TYPE(PlaylistItem_Schedule), TYPE(Schedule_Event),
        TYPE(Platform_Playlist), TYPE(Platform_Playlist_Schedule), TYPE(Device_Playlist), TYPE(Device_Platform),
        TYPE(Device_Apk), TYPE(Device_Status), TYPE(Device_PowerOnOff),
    };
    for (const auto &[typeId, name] : types) {
        SCOPED_TRACE(name);
        const ITypeEx *stored = root()->findTypeExByTypeId(typeId);
        // This has to be an ASSERT because the pointer is used right after it. A missing type
        // therefore ends the whole loop, while a wrong name or hash lets the remaining types be
        // checked.
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->name(), name);
        EXPECT_EQ(computeHash(stored->qualifiedName()), typeId);
    }
}

#undef TYPE

/// Calls every navigator and member the client's pages rely on; compiled and
/// linked, run on an empty graph only as far as the links exist.
[[maybe_unused]] void everyNavigator(const std::shared_ptr<Playlist> &playlist, const std::shared_ptr<Device> &device,
                                     const std::shared_ptr<Folder> &folder, const std::shared_ptr<Template> &templ,
                                     const std::shared_ptr<Platform> &platform,
                                     const std::shared_ptr<Schedule> &schedule, const std::shared_ptr<Event> &event)
{
    // The results are dropped on purpose. Each call only has to compile and find its definition at
    // link time, so a navigator that disappears from the model breaks the build and not an
    // assertion. The test below takes this function's address and does not call it, so the
    // unchecked at(0) calls need no data.
    folder->getMediaAssocV();
    folder->getChildFolderAssocV();
    templ->getPlaylistAssoc();
    templ->getPlaylist();
    playlist->getPlaylistItemAssoc();
    // The typed variable also pins the return type, which the bare calls do not.
    std::shared_ptr<PlaylistItem> item = playlist->getPlaylistItem();
    item->getBeginSyncRefAssoc();
    item->getBeginSyncAssoc();
    item->getBeginSyncRef();
    item->getEndSyncRefAssoc();
    item->getEndSyncRef();
    item->getScheduleAssoc();
    item->getSchedule();
    item->getParentNestedItemAssoc();
    item->getParentNestedItem();
    item->getPlaylistAssoc();
    item->getPlaylist();
    // The specialised navigators are reached by wrapping the item's underlying node in the
    // subclass; the same step is used for nested, media and web items.
    auto nested = NestedItem::fromFwNode(item->getNode$());
    // Position and item schedule are read from the link between parent and child, not from the
    // child itself.
    nested->getChildItemAssocV()->at(0)->getPosition();
    nested->getChildItemAssocV()->at(0)->getItemScheduleAssoc();
    nested->getChildItemV();
    auto mediaItem = MediaItem::fromFwNode(item->getNode$());
    mediaItem->getMediaAssoc();
    mediaItem->getMedia();
    mediaItem->getMediaScaledAssoc();
    mediaItem->getMediaScaled();
    mediaItem->getMedia()->getMediaFile();
    WebItem::fromFwNode(item->getNode$())->getWebAddOnAssoc();
    schedule->getEventAssocV();
    schedule->getEventV();
    // Leads from a schedule to the link between a platform and a playlist, so one end of this
    // association is itself an association. The calls on getPlaylistAssocV()->at(0) further down
    // go the opposite way.
    schedule->getPlatform_PlaylistAssoc();
    event->getScheduleAssoc();
    event->getSchedule();
    platform->getPlaylistAssocV();
    platform->getPlaylistV();
    platform->getPlaylistAssocV()->at(0)->getScheduleAssoc();
    platform->getPlaylistAssocV()->at(0)->getSchedule();
    device->getPlaylistAssoc();
    device->getPlatformAssoc();
    device->getApkAssoc();
    // The flag is a member of the link between device and Apk, so it is reached through the
    // association object.
    device->getApkAssoc()->getDeletePlaylists();
    device->getStatusAssoc();
    device->getStatus();
    device->getPowerOnOffAssoc();
    device->getPowerOnOff();
}

TEST_F(ModelTest, NavigatorsOfTheClientCompileAndLink)
{
    // Taking the address counts as a use of the function, which makes the linker resolve the calls
    // in its body. The comparison itself cannot fail, since a function's address is never null.
    auto navigators = &everyNavigator;
    EXPECT_NE(navigators, nullptr);
}

// Saves three separate objects, then finds each again with its own filter: the playlist and the
// device by name, the video by id. The values are picked to show narrowing, lost signs and lost
// fractions.
TEST_F(ModelTest, FieldsOfEveryMemberTypeComeBackAsSaved)
{
    auto playlist = Playlist::Create(admin.serviceCtx);
    playlist->setName("round trip");
    playlist->setWidth(1920);
    playlist->setHeight(1080);
    playlist->setIsTemplatePlaylist(true);
    auto text = TextItem::Create(admin.serviceCtx);
    text->setX(-25);
    text->setY(-7);
    // Larger than the biggest signed 32-bit number, so the colour has to stay unsigned all the
    // way.
    text->setBackgroundColor(0xFF102030u);
    text->setAspectRatio(1.5f);
    // 12 seconds and 345 milliseconds, that is 12 * 1000 + 345 = 12345, the number the msec()
    // check expects.
    text->setBegin(ITime(0, 0, 12, 345));
    text->setHorizontalAlignment(3);
    text->setRunningText(true);
    // The two escaped bytes are the UTF-8 form of an accented e, which keeps this source plain
    // ASCII. The character after the second escape must not be a hex digit, or it would become
    // part of the escape.
    text->setSourceText("<p>caf\xc3\xa9</p>");
    playlist->getPlaylistItemAssoc()->Attach(text);
    save(playlist);

    auto video = Video::Create(admin.serviceCtx);
    // Above 2147483647, so a duration squeezed into a signed 32-bit field would come back changed.
    video->setDuration(3000000000LL);
    video->setWidth(320);
    save(video);

    auto device = Device::Create(admin.serviceCtx);
    // The 789 milliseconds matter: the final comparison is for equality, so a store that keeps
    // whole seconds would fail it.
    const IDateTime stamp(IDate(2026, 12, 14), ITime(4, 5, 6, 789));
    device->setPlaylistTS(stamp);
    device->setName("lobby");
    save(device);

    auto playlists = PlaylistV::Create(admin.serviceCtx);
    // The part in brackets filters by name and the part in braces names the linked item to read
    // along with the playlist.
    task.readNode(admin.session, playlists,
                  IScope::Create(admin.serviceCtx, "Playlist[Name==\"round trip\"]{PlaylistItem}"));
    // Exactly one match is required, so nothing else on the same service may use this playlist
    // name. It also guards the at(0) below.
    ASSERT_EQ(playlists->size(), 1u);
    auto read = playlists->at(0);
    // Objects that are not stored yet carry negative ids, so a positive one shows that the service
    // assigned it.
    EXPECT_GT(read->id(), 0);
    EXPECT_EQ(read->getWidth(), 1920);
    EXPECT_TRUE(read->getIsTemplatePlaylist());
    // The navigator returns the base class; the text fields become reachable by wrapping the same
    // node as a TextItem.
    auto readText = TextItem::fromFwNode(read->getPlaylistItem()->getNode$());
    ASSERT_NE(readText, nullptr);
    EXPECT_EQ(readText->getX(), -25);
    EXPECT_EQ(readText->getY(), -7);
    EXPECT_EQ(readText->getBackgroundColor(), 0xFF102030u);
    EXPECT_FLOAT_EQ(readText->getAspectRatio(), 1.5f);
    EXPECT_EQ(readText->getBegin().msec(), 12345);
    EXPECT_EQ(readText->getHorizontalAlignment(), 3);
    EXPECT_TRUE(readText->getRunningText());
    EXPECT_EQ(readText->getSourceText(), "<p>caf\xc3\xa9</p>");

    auto videos = VideoV::Create(admin.serviceCtx);
    // The id is taken from the object that was saved, which works because saving replaces its
    // temporary id with the stored one.
    task.readNode(admin.session, videos,
                  IScope::Create(admin.serviceCtx, "Video[ID==" + std::to_string(video->id()) + "]"));
    ASSERT_EQ(videos->size(), 1u);
    EXPECT_EQ(videos->at(0)->getDuration(), 3000000000LL);

    auto devices = DeviceV::Create(admin.serviceCtx);
    task.readNode(admin.session, devices, IScope::Create(admin.serviceCtx, "Device[Name==\"lobby\"]"));
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ(devices->at(0)->getPlaylistTS(), stamp);
}

TEST_F(ModelTest, AnImageInTheRootFolderIsSavedAndReadWithItsFile)
{
    vktest::TempDir dir;
    // Relies on the directory path ending with a separator, since the name is simply appended.
    const std::string path = dir.path() + "red.png";
    QImage picture(16, 9, QImage::Format_RGB32);
    picture.fill(QColor(200, 10, 20));
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    std::ostringstream bytes;
    // Keeps the encoded file, not the pixels, as the reference for the download. Binary mode stops
    // any newline translation from altering it.
    bytes << std::ifstream(path, std::ios::binary).rdbuf();

    // A reference to be filled by the read, in contrast to Create(), which the tests use for new
    // objects. The seeded folder is extended here, not replaced.
    auto root = Folder::CreateRef(admin.serviceCtx);
    const auto rootScope = IScope::Create(admin.serviceCtx, "Folder[name==\"root\"]{Media, childFolder{Media}}");
    task.readNode(admin.session, root, rootScope);
    ASSERT_EQ(root->getName(), "root");
    auto image = Image::Create(admin.serviceCtx);
    image->setWidth(16);
    image->setHeight(9);
    std::shared_ptr<IFileInfo> upload = IFileInfo::Create();
    // Takes the file name from the path as well, which is why "red.png" is expected after reading
    // back.
    upload->setFilePath(path, /*setName=*/true);
    image->setMediaFile(upload);
    // Linking the image to the folder is enough to have it stored, as only the folder is passed to
    // save().
    root->getMediaAssocV()->Attach(image);
    save(root);
    EXPECT_GT(image->id(), 0);

    // A second, separate reference read with the same scope, so that the image is found through
    // the folder's stored link.
    auto again = Folder::CreateRef(admin.serviceCtx);
    task.readNode(admin.session, again, rootScope);
    std::shared_ptr<Image> stored;
    // The folder may hold other media, so the image is picked by its id and not by its place in
    // the list.
    for (size_t i = 0; i < again->getMediaV()->size(); ++i)
        if (again->getMediaV()->at(i)->id() == image->id())
            stored = Image::fromFwNode(again->getMediaV()->at(i)->getNode$());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getWidth(), 16);
    EXPECT_EQ(stored->getHeight(), 9);
    std::shared_ptr<IFileInfo> file = stored->getMediaFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileName(), "red.png");
    // The read supplies the file's description; its content is requested in this separate step and
    // checked in the memory cache.
    task.transferFile(admin.session, file, std::string(), /*toMemory=*/true);
    ASSERT_NE(file->memCache(), nullptr);
    const std::shared_ptr<IByteBuffer> fetched = file->memCache();
    // The length is passed explicitly because PNG data contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(fetched->data()), fetched->size()), bytes.str());
}

// Only builds the scopes and reads nothing, so ids in them such as 7 or -12 need not exist.
TEST_F(ModelTest, EveryScopeStringOfTheClientParses)
{
    // A caption expression: the bare id for an item without media, otherwise the id with the file
    // name, for example 12 (red.png). It is inserted twice into one scope, for the root item and
    // for its children.
    const std::string term = "CASE WHEN MediaItem::Media.isNull() THEN ID ELSE CONCAT(ID,\" (\",MediaItem::Media.MediaFile,')') END";
    // The links wanted below a playlist item, shared by three scopes. The nested block repeats
    // them for child items and adds ItemSchedule beside PlaylistItem, because that schedule hangs
    // on the link.
    const std::string items =
        "{MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}, "
        "NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, "
        "BeginSyncRef, EndSyncRef, Schedule{Event}}, ItemSchedule{Event}}}";
    // Neighbouring literals without a comma are joined into one string. A comma forgotten between
    // two entries would merge two scopes without a compiler error.
    const std::string scopes[] = {
        "Apk(ApkFile)",
        "Device(validFrom 'Creation time', PlaylistTS 'Publish Time', PublishedOnDeviceTS 'Last update on device', "
        "Key 'Key', Name, width 'Width', height 'Height', ramSize 'RAM Size', Status.Text 'Status', CASE WHEN "
        "Playlist.isNull() THEN Platform.Name ELSE Playlist.Name END 'Playlist/Platform', StatusAssoc.Text "
        "'Details', AppVersion 'App Version', Apk.ApkFile 'Apk file', SystemSchemaVersion 'System Schema "
        "Version', ObjectSchemaVersion 'Object Schema Version', UserSchemaVersion 'User Schema Version'){Playlist, "
        "Platform, Status(Text), Apk}",
        "Device(Key,Name){Playlist, Platform}",
        "Device[ID==-12]{PowerOnOff{Event}}",
        "Device{Playlist, Platform, Status, Apk}",
        "Device{PowerOnOff{Event}, PlaylistAssoc, ApkAssoc}",
        "Device{StatusAssoc}",
        "Event(startDate 'Start Date', endDate 'End Date', startTime 'Start Time', endTime 'End Time', repeatType "
        "'Repeat Type', repeatFrequency 'Repeat Frequency', weekDays 'Week Days')",
        "Folder::childFolderAssoc{Folder{Media}}",
        "Folder[name==\"root\"]{Media, childFolder{Media}}",
        "Log(validFrom 'Creation time', DeviceKey 'Device key', DeviceName 'Device name', Status, Playlist, Details)",
        "Media(*) Media- Image- PDF-",
        "Media(*) Media- Video- PDF-",
        "Media(*)",
        "Platform(Name 'Name', validFrom 'Creation time'){PlaylistAssoc{Playlist,Schedule{Event}}}",
        "Platform[ID == 7]{PlaylistAssoc{Playlist,Schedule{Event}}}",
        "Platform{PlaylistAssoc{Schedule{Event}}}",
        "Playlist(ID){PlaylistItem(" + term + ") PlaylistItem- MediaItem- NestedItem- PDFItem- {MediaItem::Media-, "
            "NestedItem::ChildItem*(" + term + ") PlaylistItem- MediaItem- NestedItem- PDFItem- {MediaItem::Media-}}}",
        "Playlist::PlaylistItemAssoc{PlaylistItem" + items + "}",
        "Playlist[ID==-3]{PlaylistItem" + items + "}",
        "Playlist[isTemplatePlaylist==false]{PlaylistItem" + items + "}",
        "Playlist{PlaylistItem{MediaItem::MediaAssoc, MediaItem::MediaScaled, WebItem::WebAddOnAssoc, BeginSyncRef, "
        "EndSyncRef, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::MediaAssoc, "
        "WebItem::WebAddOnAssoc, MediaItem::MediaScaled, BeginSyncRef, EndSyncRef, Schedule{Event}}, "
        "ItemSchedule{Event}}}}",
        "PlaylistItem{MediaItem::MediaScaled, WebItem::WebAddOnAssoc, BeginSyncRefAssoc, EndSyncRefAssoc, "
        "Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::MediaScaled, WebItem::WebAddOnAssoc, "
        "BeginSyncRefAssoc, EndSyncRefAssoc, Schedule{Event}}, ItemSchedule{Event}}}",
        "Template::PlaylistAssoc{Playlist{PlaylistItem{BeginSyncRef, EndSyncRef, NestedItem::ChildItem*{BeginSyncRef, "
        "EndSyncRef}}}}",
        "Template::PlaylistAssoc{Playlist{PlaylistItem{BeginSyncRef, EndSyncRef, Schedule{Event}, "
        "NestedItem::ChildItem*{BeginSyncRef, EndSyncRef, Schedule{Event}}}}}",
        "Template{Playlist{PlaylistItem{BeginSyncRef, EndSyncRef, NestedItem::ChildItem*{BeginSyncRef, EndSyncRef}}}}",
        "Template{Playlist{PlaylistItem{NestedItem::ChildItem*}}}",
        "WebAddOn(file)",
        "WebAddOn(file, group_owner_id 'GroupOwner')",
    };
    for (const std::string &scope : scopes) {
        SCOPED_TRACE(scope);
        // A parse error arrives as an IException. Catching it inside the loop records the failure
        // with its details and lets the remaining strings be tried.
        try {
            EXPECT_NE(IScope::Create(admin.serviceCtx, scope), nullptr);
        } catch (const IException &e) {
            ADD_FAILURE() << e.formatAll();
        }
    }
}

} // namespace

// Builds a graph in which one video is the child of a parallel item, its own end reference and the
// end reference of its parent. Saving must cope with the self-link and store the video as one
// object, which the id comparisons confirm.
TEST_F(ModelTest, AVideoEndingWithItselfMayAlsoEndItsParallel)
{
    auto root = ParallelItem::Create(admin.serviceCtx);
    root->setDurationMode(2);
    auto video = VideoItem::Create(admin.serviceCtx);
    root->getChildItemAssocV()->Attach(video);
    // Both ends of this link are the same object.
    video->getEndSyncRefAssoc()->Attach(video, nullptr);
    root->getEndSyncRefAssoc()->Attach(video, nullptr);
    auto playlist = Playlist::Create(admin.serviceCtx);
    playlist->setName("ends with its video");
    playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
    save(playlist);

    auto stored = PlaylistV::Create(admin.serviceCtx);
    // Asks for EndSyncRef on two levels, once for the root item and once for its children, because
    // each level is checked separately.
    task.readNode(admin.session, stored,
                  IScope::Create(admin.serviceCtx, "Playlist[ID==" + std::to_string(playlist->id()) +
                                                       "]{PlaylistItem{EndSyncRef, NestedItem::ChildItemAssoc{"
                                                       "PlaylistItem{EndSyncRef}}}}"));
    ASSERT_EQ(stored->size(), 1u);
    auto storedRoot = stored->at(0)->getPlaylistItem();
    ASSERT_NE(storedRoot->getEndSyncRef(), nullptr);
    EXPECT_EQ(storedRoot->getEndSyncRef()->id(), video->id());
    // Children are a feature of nested items, so the root is wrapped as one before they are read.
    auto children = NestedItem::fromFwNode(storedRoot->getNode$())->getChildItemV();
    ASSERT_EQ(children->size(), 1u);
    ASSERT_NE(children->at(0)->getEndSyncRef(), nullptr);
    EXPECT_EQ(children->at(0)->getEndSyncRef()->id(), video->id());
}
