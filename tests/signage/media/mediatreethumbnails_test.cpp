// The media tree's load starts one background load per media thumbnail on
// Qt's global pool; the images reach the media's icons on the GUI thread
// while it runs events. This file also runs under ThreadSanitizer.
#include "../medialibraryfixture.h"

#include "media/mediatree.h"
#include "media/mediatreeitem.h"
#include "shell/clientcontext.h"

#include "tessary/graph/ifileinfo.h"

#include "ibytebuffer.h"

#include <QImage>

namespace {

using medialibtest::processEventsUntil;

class MediaTreeThumbnailsTest : public medialibtest::MediaLibraryTest {};

TEST_F(MediaTreeThumbnailsTest, ThumbnailsArriveInTheBackgroundAfterALoad)
{
    storeFolders({{"thumbs", {"t1.png", "t2.png", "t3.png"}}});
    MediaTree tree(3);
    tree.load();
    const std::shared_ptr<Folder> folder = childNamed(context().rootFolder, "thumbs");
    ASSERT_NE(folder, nullptr);
    const std::shared_ptr<MediaV> media = folder->getMediaV();
    ASSERT_EQ(media->size(), 3u);
    // The tree is there at once; the images come with later events.
    ASSERT_NE(tree.folderItem(folder), nullptr);
    const bool all = processEventsUntil([&] {
        for (size_t i = 0; i < media->size(); ++i)
            if (!media->at(i)->getIcon()->memCache())
                return false;
        return true;
    });
    ASSERT_TRUE(all);
    for (size_t i = 0; i < media->size(); ++i) {
        const std::shared_ptr<IByteBuffer> bytes = media->at(i)->getIcon()->memCache();
        QImage image;
        EXPECT_TRUE(image.loadFromData(static_cast<const uchar *>(bytes->data()), int(bytes->size()), "PNG"));
        EXPECT_EQ(image.size(), QSize(12, 8));
    }
}

} // namespace
