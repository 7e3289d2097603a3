// The spreadsheet export of a shown collection: which node views it can
// export, and that a workbook that cannot be written is reported to the
// person instead of only to the log.
#include "../kitfixture.h"

#include "pallwick/admin/uispreadsheetexport.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobjectv.h"

#include "msexcel.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

/// The folder gallery with a stand-alone list of its three media and views
/// over the list, the folder and the folder's media.
struct ExportKit : kitfixture::FolderGallery {
    std::shared_ptr<FwClassObjectV> list = makeList("all");
    std::shared_ptr<FwNodeView> listView;
    std::shared_ptr<FwNodeView> folderView = FwNodeView::Create(folderObject, scope("Gallery::Folder{media(title)}"));
    std::shared_ptr<FwNodeView> explicitView =
        FwNodeView::Create(folderObject, scope("Gallery::Folder{mediaAssoc{Media(title)}}"));

    ExportKit()
    {
        for (const auto &m : {mb, mc, ma})
            list->Add(m);
        listView = FwNodeView::Create(list, scope("Gallery::Media(title)"));
    }
};

/// Sets TMPDIR to `dir` while it lives.
class TmpDir {
public:
    explicit TmpDir(const std::string &dir)
    {
        if (const char *old = std::getenv("TMPDIR")) {
            m_old = old;
            m_had = true;
        }
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpDir()
    {
        if (m_had)
            ::setenv("TMPDIR", m_old.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::string m_old;
    bool m_had = false;
};

} // namespace

TEST(SpreadsheetExportTest, OnlyAClassObjectCollectionCanBeExported)
{
    ExportKit kit;
    ASSERT_TRUE(kit.listView && kit.folderView && kit.explicitView);
    ASSERT_EQ(kit.folderView->subNodeViewCount(), 1u);
    ASSERT_EQ(kit.explicitView->subNodeViewCount(), 1u);
    std::shared_ptr<INodeView> assocCollection = kit.explicitView->fwSubNodeView(0);
    ASSERT_EQ(assocCollection->node()->nodeType(), FW_NODE_ASSOCOBJECTV);
    struct Case {
        const char *name;
        std::shared_ptr<INodeView> view;
        bool exportable;
    };
    const Case cases[] = {
        {"class-object collection", kit.listView, true},
        {"association collection", assocCollection, false},
        {"single object", kit.folderView, false},
        {"no view", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canExportToSpreadsheet(c.view), c.exportable);
    }
}

TEST(SpreadsheetExportTest, AWorkbookThatCannotBeWrittenIsReportedInTheErrorBox)
{
    ExportKit kit;
    kitfixture::PromptRecorder prompts;
    std::vector<std::string> opened;
    MSExcel::Opener previous = MSExcel::setOpener([&](const std::string &path) { opened.push_back(path); });
    {
        TmpDir missing("/nonexistent-vk-export-dir/");
        exportNodeViewToSpreadsheet(kit.listView);
    }
    MSExcel::setOpener(previous);
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(prompts.lines.size(), 1u);
    const std::string expected = "critical Error: Workbook file could not be created in /nonexistent-vk-export-dir/";
    EXPECT_EQ(prompts.lines.front().substr(0, expected.size()), expected) << prompts.lines.front();
}
