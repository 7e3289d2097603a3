// The class code editor: what closing it sends, and a refused save that
// keeps the window and its text.
#include "../schematree_fixture.h"

#include "pallwick/schemaedit/uicodeedit.h"

#include <gtest/gtest.h>

using namespace schematreefixture;

TEST(UICodeEditTest, ClosingSendsOnlyAChange)
{
    struct Case {
        const char *name;
        std::function<void(UICodeEdit &)> edit;
        // Expected records, one string per schema change: action letter, kind number, id, name. U
        // 2 20 Asset is an update of the class with id 20. An empty list also tells the title
        // check below that no edit was made.
        std::vector<std::string> sent;
        std::string code; // the class's code afterwards
    };
    const Case cases[] = {
        {"untouched", [](UICodeEdit &) {}, {}, "code of Asset"},
        {"typed", [](UICodeEdit &e) { e.insertPlainText(QStringLiteral("// more\n")); }, {"U 2 20 Asset"},
         "// more\ncode of Asset"},
        {"typed and restored",
         [](UICodeEdit &e) {
             // The text ends up equal to the stored code, yet a record is still expected: having
             // been edited counts, not a comparison with the stored text.
             e.setPlainText(QStringLiteral("x"));
             e.setPlainText(QStringLiteral("code of Asset"));
         },
         {"U 2 20 Asset"}, "code of Asset"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchemaKit kit;
        UICodeEdit editor(kit.asset);
        EXPECT_EQ(editor.windowTitle().toStdString(), "Asset");
        EXPECT_EQ(editor.toPlainText().toStdString(), "code of Asset");
        editor.show();
        c.edit(editor);
        EXPECT_EQ(editor.windowTitle().toStdString(), c.sent.empty() ? "Asset" : "*Asset");
        EXPECT_TRUE(editor.close());
        EXPECT_EQ(kit.sent, c.sent);
        EXPECT_TRUE(kit.prompts.lines.empty());
        // Looked up again by id, so the check reads what the schema root holds after the save.
        auto *stored = dynamic_cast<FwClass *>(kit.root->findClassById(20));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->code(), c.code);
    }
}

TEST(UICodeEditTest, RefusedSaveShowsErrorAndKeepsTheWindowOpen)
{
    SchemaKit kit;
    kit.failSave = true;
    UICodeEdit editor(kit.asset);
    editor.show();
    editor.setPlainText(QStringLiteral("new code"));
    EXPECT_FALSE(editor.close());
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.toPlainText().toStdString(), "new code");
    ASSERT_EQ(kit.prompts.lines.size(), 1u);
    // rfind with start 0 can match at position 0 alone, so this is a starts-with test that leaves
    // the rest of the message open.
    EXPECT_EQ(kit.prompts.lines.front().rfind("critical Error: ", 0), 0u);
    EXPECT_EQ(kit.asset->code(), "code of Asset");

    // Once the store takes it, the same close goes through.
    kit.failSave = false;
    EXPECT_TRUE(editor.close());
    EXPECT_EQ(kit.asset->code(), "new code");
}
