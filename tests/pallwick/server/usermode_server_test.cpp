// The administration program's user mode on a fresh in-process service:
// the user chooser, the data views and objects of the chosen user, saves in
// that user's session (refused ones rolled back), the coupling of the
// right-hand views, leaving user mode, and the spreadsheet export of the
// shown collection read back from the written workbook (libzip, pugixml).
// The service, users and data views are those of usermodefixture.h.
#include "usermodefixture.h"
#include "support/dbfixture.h"

#include "pallwick/kit/iabstractitemview_p.h"
#include "pallwick/kit/inodeviewlist.h"
#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewtree.h"
#include "pallwick/kit/inodeviewwidget.h"
#include "pallwick/kit/inodeviewwidget_p.h"
#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/admin/uimainwindow.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiservercalls.h"
#include "pallwick/admin/uispreadsheetexport.h"
#include "pallwick/admin/uiuserchooser.h"
#include "pallwick/admin/uiusermode.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/view/fwnodeview.h"

#include "cmcrypto.h"
#include "cmhash.h"
#include "iexception.h"
#include "msexcel.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenuBar>
#include <QPushButton>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <map>

using namespace adminprogram;
using namespace usermode;

namespace {

/// Forwards every call to the server calls installed before, and lets a
/// test add scopes to a read or make a rollback or close fail; counts the
/// session calls.
class ForwardingCalls : public UIServerCalls {
public:
    // The initializer runs before the body, so m_base is bound to the calls installed until now.
    // Were this object installed first, instance() could return the object itself and every
    // forwarded call would end in endless recursion.
    ForwardingCalls()
        : m_base(UIServerCalls::instance())
    {
        UIServerCalls::setInstance(this);
    }
    ~ForwardingCalls() override { UIServerCalls::setInstance(nullptr); }

    void readNode(IServerTask *task, const std::shared_ptr<ISession> &session, const std::shared_ptr<FwNode> &node,
                  const std::shared_ptr<FwScope> &scope) override
    {
        m_base.readNode(task, session, node, scope);
    }
    void saveRoles(IServerTask *task, const std::shared_ptr<ISession> &session, FwSyncEntries *entries) override
    {
        m_base.saveRoles(task, session, entries);
    }
    void saveSchema(IServerTask *task, const std::shared_ptr<ISession> &session, FwSyncEntries *entries) override
    {
        m_base.saveSchema(task, session, entries);
    }
    void transferFile(IServerTask *task, const std::shared_ptr<ISession> &session,
                      const std::shared_ptr<FwFileInfo> &fileInfo, const std::string &directory,
                      bool toMemory) override
    {
        m_base.transferFile(task, session, fileInfo, directory, toMemory);
    }
    void readScopes(IServerTask *task, const std::shared_ptr<ISession> &session,
                    const std::shared_ptr<IScopeV> &scopes) override
    {
        // Thrown before the base is called, so the caller's scopes object stays untouched and the
        // server sees no request.
        if (failReadScopes)
            throw IException(IEX_CONNECTION, "tests/pallwick/server/usermode", __LINE__, "readScopes",
                             "Connection lost");
        m_base.readScopes(task, session, scopes);
        // Added after the real read, so the extra scope comes behind the stored ones: "all media",
        // "nothing", then "rootless". The cast is unchecked and requires the caller to pass an
        // FwScopeV.
        if (extraScope)
            std::static_pointer_cast<FwScopeV>(scopes)->addScope(extraScope);
    }
    void rollbackSession(IServerTask *task, const std::shared_ptr<ISession> &session) override
    {
        // Counted before anything can throw, so the number tells how often a rollback was asked
        // for. With failRollback the server session has really been rolled back by the time the
        // caller sees the exception.
        ++rollbacks;
        m_base.rollbackSession(task, session);
        if (failRollback)
            throw IException(IEX_INTERNAL, "tests/pallwick/server/usermode", __LINE__, "rollbackSession",
                             "rollback lost");
    }
    void closeSession(IServerTask *task, const std::shared_ptr<ISession> &session) override
    {
        // Counts failed attempts too. With failClose the exception comes before the base call, so
        // the session stays open on the server, and a test must not expect the server to have
        // forgotten it.
        ++closes;
        if (failClose)
            throw IException(IEX_INTERNAL, "tests/pallwick/server/usermode", __LINE__, "closeSession",
                             "close lost");
        m_base.closeSession(task, session);
    }

    std::shared_ptr<FwScope> extraScope; // appended to every scope read
    bool failReadScopes = false;         // throws instead of reading
    bool failRollback = false;           // throws after the real rollback
    bool failClose = false;              // throws instead of closing
    int rollbacks = 0;
    int closes = 0;

private:
    UIServerCalls &m_base;
};

// ---- workbook reading --------------------------------------------------------

std::string zipMember(const std::string &zipPath, const std::string &name)
{
    // Returns the unpacked bytes of one archive member. An archive that does not open and a member
    // that does not exist both give an empty string, so a caller cannot tell them apart.
    int code = 0;
    zip_t *za = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    if (!za)
        return {};
    std::string bytes;
    zip_stat_t st;
    if (zip_stat(za, name.c_str(), 0, &st) == 0) {
        if (zip_file_t *file = zip_fopen(za, name.c_str(), 0)) {
            bytes.resize(st.size);
            // zip_fread gives -1 on an error, which the maximum turns into 0 before the conversion
            // to size_t, where it would become a huge length. A short read cuts the string to the
            // bytes really read.
            bytes.resize(size_t(std::max<zip_int64_t>(0, zip_fread(file, bytes.data(), st.size))));
            zip_fclose(file);
        }
    }
    // Closes the archive and frees it without writing anything back, which suits a file opened for
    // reading only.
    zip_discard(za);
    return bytes;
}

/// One cell of the first sheet: "s" for a string, "" for a number; the text;
/// bold; the text number format (id 49); a formula.
struct Cell {
    // For a string cell, value holds the text already looked up among the shared strings, not the
    // index that stands in the sheet.
    std::string type, value;
    bool bold = false;
    bool text = false;
    bool formula = false;
    bool operator==(const Cell &o) const
    {
        // Compares the formatting as well as the text, so a workbook with the right words but a
        // missing bold or text format fails the comparison of the cell maps.
        return type == o.type && value == o.value && bold == o.bold && text == o.text && formula == o.formula;
    }
};

// Lets googletest print readable cells when two maps differ. A bold heading appears as
// {s,title,bold}, a text cell as {s,007,@} and a number as {,5}.
std::ostream &operator<<(std::ostream &out, const Cell &c)
{
    return out << "{" << c.type << "," << c.value << (c.bold ? ",bold" : "") << (c.text ? ",@" : "")
               << (c.formula ? ",formula" : "") << "}";
}

/// The cells of sheet 1 by reference ("A1").
std::map<std::string, Cell> readSheet(const std::string &path)
{
    // Strings and formats are only indexes in the sheet part, so the two other parts are loaded
    // first and turned into vectors in document order. The chain for bold runs from the cell's s
    // to the cellXfs entry, from its fontId to the font and from there to its b element.
    pugi::xml_document sheet, strings, styles;
    // The check is not fatal: with an unreadable sheet the loops below find nothing and the caller
    // gets an empty map. The load results of the other two parts are not checked; without styles,
    // cells simply count as neither bold nor text.
    EXPECT_TRUE(sheet.load_string(zipMember(path, "xl/worksheets/sheet1.xml").c_str())) << path;
    strings.load_string(zipMember(path, "xl/sharedStrings.xml").c_str());
    styles.load_string(zipMember(path, "xl/styles.xml").c_str());
    std::vector<std::string> shared;
    // The position matters, because a cell refers to its string by number. An entry without a
    // direct t child still adds an empty string and so keeps the later indexes right.
    for (pugi::xml_node si : strings.child("sst").children("si"))
        shared.push_back(si.child("t").text().get());
    std::vector<bool> boldFonts;
    // The presence of a b element counts as bold; its attributes are not looked at.
    for (pugi::xml_node font : styles.child("styleSheet").child("fonts").children("font"))
        boldFonts.push_back(bool(font.child("b")));
    std::vector<pugi::xml_node> xfs;
    // The s attribute of a cell counts entries of cellXfs, not those of cellStyleXfs, which stands
    // in the same part.
    for (pugi::xml_node xf : styles.child("styleSheet").child("cellXfs").children("xf"))
        xfs.push_back(xf);
    std::map<std::string, Cell> cells;
    for (pugi::xml_node row : sheet.child("worksheet").child("sheetData").children("row")) {
        for (pugi::xml_node c : row.children("c")) {
            Cell cell;
            cell.type = c.attribute("t").value();
            cell.formula = bool(c.child("f"));
            const std::string v = c.child("v").text().get();
            // With t="s" and v="2" the value becomes shared[2]; any other cell keeps v as it
            // stands, so the number 5 stays "5". An index beyond the table makes at() throw and
            // ends the test instead of yielding a wrong text.
            cell.value = cell.type == "s" && !v.empty() ? shared.at(std::stoul(v)) : v;
            // A cell without an s attribute gives 0 here and so takes the first entry of cellXfs,
            // the default format.
            const size_t style = c.attribute("s").as_uint();
            if (style < xfs.size()) {
                cell.text = xfs[style].attribute("numFmtId").as_int() == 49;
                const size_t font = xfs[style].attribute("fontId").as_uint();
                // An index outside the font list leaves the cell not bold instead of reading past
                // the vector.
                cell.bold = font < boldFonts.size() && boldFonts[font];
            }
            cells[c.attribute("r").value()] = cell;
        }
    }
    return cells;
}

} // namespace

TEST_F(UserModeTest, ChooserEnablesOkOnlyForAUserAndCancelKeepsAdminMode)
{
    std::unique_ptr<UIMainWindow> w = start();
    {
        // This chooser is used directly, without being run as a dialog, and the block destroys it
        // before the main window opens its own.
        UIUserCb chooser;
        QComboBox *users = chooser.userCombo();
        QPushButton *ok = chooser.buttonBox()->button(QDialogButtonBox::Ok);
        // Entry 0 is the blank one, so a count of four means at least three names to choose from,
        // and a name can be found at index 1 or later.
        ASSERT_GE(users->count(), 4);
        EXPECT_EQ(users->itemText(0), QString());
        EXPECT_GE(users->findText(QStringLiteral("editor")), 1);
        struct Case {
            const char *name;
            int index;
            bool ok;
        };
        // The rows build on each other in the same chooser. Index -1 leaves the combo box as
        // constructed, index 1 turns OK on, and the return to the blank entry has to turn it off
        // again.
        const Case cases[] = {{"start", -1, false}, {"a user", 1, true}, {"empty entry again", 0, false}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            if (c.index >= 0)
                users->setCurrentIndex(c.index);
            EXPECT_EQ(ok->isEnabled(), c.ok);
        }
    }
    // The script has to stand ready before the trigger, because the checks right after trigger()
    // already expect the dialog to be answered and gone.
    ModalScript script({chooseUser(nullptr)});
    w->userModeAction()->trigger();
    EXPECT_FALSE(script.stuck());
    EXPECT_EQ(w->mode(), UIMainWindow::ModeAdmin);
    // A checkable action changes its check mark before its handler runs, so a cancelled choice has
    // to put both marks back. Otherwise the menu would show user mode while the window is still in
    // admin mode.
    EXPECT_TRUE(w->adminModeAction()->isChecked());
    EXPECT_FALSE(w->userModeAction()->isChecked());
    EXPECT_EQ(w->userMode(), nullptr);
    EXPECT_NE(w->schemaDock(), nullptr);
    EXPECT_EQ(UIMain::instance()->userSession(), nullptr);
}

// The user's data views cannot be read as user mode starts: the error is
// shown and user mode opens without views; once the server answers again,
// Reload of the scopes brings the views and Reload of the objects their
// collections.
TEST_F(UserModeTest, ScopesThatCannotBeReadAreShownAsAnErrorAndComeWithReload)
{
    // Declared before the window, so it is destroyed after it; session calls made while the window
    // goes down still find a living object. The other tests with a ForwardingCalls keep the same
    // order.
    ForwardingCalls calls;
    std::unique_ptr<UIMainWindow> w = start();
    // Set only after start(), so the failure hits the reads of user mode and not those of the
    // program's start.
    calls.failReadScopes = true;
    // Drops what was shown during the start, so that the single error counted below belongs to
    // entering user mode.
    prompts.lines.clear();
    ModalScript script({chooseUser("editor")});
    w->userModeAction()->trigger();
    EXPECT_FALSE(script.stuck());
    ASSERT_EQ(errors().size(), 1u) << (prompts.lines.empty() ? "no box" : prompts.lines.back());
    EXPECT_NE(errors()[0].find("Connection lost"), std::string::npos) << errors()[0];
    ASSERT_EQ(w->mode(), UIMainWindow::ModeUser);
    UIUserMode *um = w->userMode();
    EXPECT_EQ(um->scopeTable()->rowCount(), 0);
    EXPECT_EQ(um->rootNodeView()->subNodeViewCount(), 0u);

    calls.failReadScopes = false;
    um->reloadScopesAction()->trigger();
    // The errors add up over the test, so a count that stays at 1 means the reload itself reported
    // nothing.
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(um->scopeTable()->rowCount(), 2);
    um->reloadDataAction()->trigger();
    EXPECT_EQ(um->rootNodeView()->subNodeViewCount(), 2u);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(UserModeTest, ScopesBecomeRowsCollectionsAndTreeRows)
{
    ForwardingCalls calls;
    // A view without root item: a row in the table, nothing in the tree.
    calls.extraScope = std::make_shared<FwScope>(-77, "rootless", nullptr, 'F');
    struct Case {
        const char *name, *user;
        std::vector<std::string> rows;
        size_t collections, treeRows;
        // One number per tree row: {2, 0} stands for two media under "all media" and none under
        // "nothing".
        std::vector<size_t> objects; // per tree row
    };
    // The rootless scope is added to each read, so "nobody" gets one table row but no collection
    // and no tree row, while "editor" gets three table rows but only two collections and two tree
    // rows.
    const Case cases[] = {
        {"no stored scopes", "nobody", {"rootless"}, 0, 0, {}},
        {"two views and a rootless one", "editor", {"all media", "nothing", "rootless"}, 2, 2, {2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UIMainWindow> w = startAs(c.user);
        UIUserMode *um = w->userMode();
        ASSERT_NE(um, nullptr);
        std::vector<std::string> rows;
        for (int r = 0; r < um->scopeTable()->rowCount(); ++r)
            rows.push_back(um->scopeTable()->item(r, 0)->text().toStdString());
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(um->rootCollections().size(), c.collections);
        // Fatal, because the loop below asks for tree rows by index and needs them to exist.
        ASSERT_EQ(um->rootNodeView()->subNodeViewCount(), c.treeRows);
        EXPECT_EQ(um->objectTree()->model()->rowCount(), int(c.treeRows));
        for (size_t i = 0; i < c.objects.size(); ++i)
            EXPECT_EQ(treeRow(um, i)->subNodeViewCount(), c.objects[i]);
        // Nothing is selected: the views show nothing.
        EXPECT_EQ(tableRoot(um), nullptr);
        EXPECT_EQ(listRoot(um), nullptr);
        EXPECT_EQ(um->nodeViewWidget()->nodeView(), nullptr);
        EXPECT_FALSE(um->exportExcelAction()->isEnabled());
        EXPECT_FALSE(um->saveDataAction()->isEnabled());
        EXPECT_FALSE(um->saveScopesAction()->isEnabled());
        std::vector<std::string> bar;
        for (QAction *a : w->menuBar()->actions())
            bar.push_back(a->text().toStdString());
        // Scope and Object stand where admin mode has Schema, Roles and Tasks;
        // LeavingUserModeClosesTheUsersSession checks the opposite change.
        EXPECT_EQ(bar, (std::vector<std::string>{"File", "Mode", "View", "Scope", "Object", "Help"}));
        EXPECT_TRUE(w->userModeAction()->isChecked());
        w->close();
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(UserModeTest, SelectionDecidesWhatTheRightHandViewsShow)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    ASSERT_EQ(um->rootNodeView()->subNodeViewCount(), 2u);
    struct Case {
        const char *name;
        int object; // -1 the collection
        bool inForm, exportable;
    };
    // The order is part of the test: going back from an object to its collection must empty the
    // form and enable the export again. The last case also leaves the collection selected, which
    // the row count after the loop needs.
    const Case cases[] = {
        {"a collection", -1, false, true},
        {"an object", 1, true, false},
        {"the collection again", -1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<INodeView> row = treeRow(um, 0, c.object);
        select(um, row);
        EXPECT_EQ(tableRoot(um), row);
        EXPECT_EQ(listRoot(um), row);
        // Table and list take either kind of row as their root, but the form shows a single object
        // only and stays empty for a collection.
        EXPECT_EQ(um->nodeViewWidget()->nodeView(), c.inForm ? row : nullptr);
        EXPECT_EQ(um->exportExcelAction()->isEnabled(), c.exportable);
    }
    // The table shows a row per object of the collection.
    EXPECT_EQ(um->nodeViewTable()->model()->rowCount(), 2);
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(UserModeTest, EditsEnableSaveUntilASaveCommitsThem)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    QAction *save = um->saveDataAction();
    struct Case {
        const char *name;
        // Each view sends the signal from its private object, so that object has to be addressed
        // and not the widget.
        QObject *reporter; // sends objectsUpdated
    };
    const Case cases[] = {
        {"tree", um->objectTree()->itemViewPrivate()},
        {"table", um->nodeViewTable()->itemViewPrivate()},
        {"list", um->nodeViewList()->itemViewPrivate()},
        {"form", um->nodeViewWidget()->p()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reloading turns Save off again; without it the enabled state left by the previous case
        // would hide a view whose signal is not connected.
        um->reloadData();
        ASSERT_FALSE(save->isEnabled());
        // Emits the signal by name, without a real edit. The name and the bool argument must match
        // the declaration exactly; otherwise nothing is called and the next check fails.
        QMetaObject::invokeMethod(c.reporter, "objectsUpdated", Q_ARG(bool, true));
        EXPECT_TRUE(save->isEnabled());
        // A view that reports no changes must not take Save away, since another view may still
        // hold unsaved ones.
        QMetaObject::invokeMethod(c.reporter, "objectsUpdated", Q_ARG(bool, false));
        EXPECT_TRUE(save->isEnabled());
    }

    // A title changed through the table's model, as the editor writes it.
    um->reloadData();
    // Selected only after the reload, because a reload empties the right-hand views and replaces
    // the node views.
    select(um, treeRow(um, 0));
    UINodeViewModel *model = um->nodeViewTable()->nodeViewModel();
    QModelIndex titleCell;
    std::string seen;
    // Looks for the cell by its text, so the test depends neither on the order of the rows nor on
    // that of the columns. The texts gathered in seen explain a failed search.
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int col = 0; col < model->columnCount(); ++col) {
            const QModelIndex cell = model->index(r, col);
            const QString text = model->data(cell, Qt::DisplayRole).toString();
            seen += text.toStdString() + "|";
            if (text == QStringLiteral("Outro"))
                titleCell = cell;
        }
    }
    ASSERT_TRUE(titleCell.isValid()) << seen;
    ASSERT_TRUE(model->setData(titleCell, QStringLiteral("Credits"), Qt::EditRole));
    EXPECT_TRUE(save->isEnabled());
    save->trigger();
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_FALSE(save->isEnabled());
    // An entry reads title:code:count. The expected lists are in title order, so the renamed
    // "Outro" moves ahead of "Intro".
    EXPECT_EQ(storedMedia(), (std::vector<std::string>{"Credits:12:7", "Intro:007:5"}));
}

TEST_F(UserModeTest, ARefusedSaveIsRolledBackAndCanBeRepeated)
{
    ForwardingCalls calls;
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    QAction *save = um->saveDataAction();
    // The order of the two objects is not taken for granted: if the first one is not "Intro", the
    // other one must be.
    auto intro = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 0, 0)->node());
    ASSERT_NE(intro, nullptr);
    if (intro->valueByTypeId(fieldId("title")).toString() != "Intro")
        intro = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 0, 1)->node());

    // The editor may only read code: the server refuses the save.
    intro->setValueByTypeId(fieldId("code"), IVariantEx(std::string("008")));
    // A permitted change goes along with the refused one in the same save; the stored list below
    // must show neither of them.
    intro->setValueByTypeId(fieldId("title"), IVariantEx(std::string("Opening")));
    // The values were set on the object itself, so no view reported an edit. Save has to be
    // enabled by hand, as triggering a disabled action does nothing.
    um->setSaveDataEnabled(true);
    save->trigger();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(calls.rollbacks, 1);
    // Save stays enabled because the changes are still in the client and not stored.
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(storedMedia(), (std::vector<std::string>{"Intro:007:5", "Outro:12:7"}));

    // Undone by a reload and the title changed again, the session saves.
    um->reloadDataAction()->trigger();
    EXPECT_FALSE(save->isEnabled());
    // Fetched anew, since the reload has built new node views; the object changed above no longer
    // belongs to the tree. Its code reads "007" again, which shows that the refused "008" is gone.
    intro = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 0, 0)->node());
    if (intro->valueByTypeId(fieldId("title")).toString() != "Intro")
        intro = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 0, 1)->node());
    EXPECT_EQ(intro->valueByTypeId(fieldId("code")).toString(), "007");
    intro->setValueByTypeId(fieldId("title"), IVariantEx(std::string("Opening")));
    um->setSaveDataEnabled(true);
    save->trigger();
    // Still the one error of the refused save, so the second save passed without a message.
    EXPECT_EQ(errors().size(), 1u) << errors().back();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(storedMedia(), (std::vector<std::string>{"Opening:007:5", "Outro:12:7"}));
}

// User mode on a database server, the service "svc" in a private database
// there: a write call does not commit by itself.
class UserModeOnServerTest : public UserModeTest, public testing::WithParamInterface<int> {
protected:
    // The section and the filter are set before the base SetUp runs, so that they are there when
    // it sets up the service.
    void SetUp() override
    {
        const bool pg = GetParam() == DB_POSTGRESQL;
        const char *skip = std::getenv(pg ? "VK_TEST_SKIP_PG" : "VK_TEST_SKIP_MARIADB");
        // Only the value "1" skips; any other value or none runs the test. After a skip googletest
        // leaves out the test body but still calls TearDown, where database is then null and its
        // reset does nothing.
        if (skip && std::string(skip) == "1")
            GTEST_SKIP();
        const char *server = std::getenv(pg ? "VK_TEST_PG" : "VK_TEST_MARIADB");
        // A missing or empty variable fails the test instead of skipping it, so a run without a
        // server does not pass unnoticed.
        ASSERT_TRUE(server && *server) << "no database server in the environment";
        database = std::make_unique<TestDatabase>(GetParam(), server);
        serviceSection = std::string("[svc]\nDBTYPE = ") + (pg ? "postgresql" : "mysql") +
                         "\nDBSTRING = " + database->connectString() + "\n";
        // Fills in a filter only if a derived class has not set one before calling this SetUp, as
        // UserModeWithARefusedViewTest does. The default gives the third view just the object
        // "Intro".
        if (thirdViewFilter.empty())
            thirdViewFilter = "[title == \"Intro\"]";
        UserModeTest::SetUp();
    }
    void TearDown() override
    {
        // The base goes first, so the private database is dropped only after the fixture that
        // works on it has been torn down.
        UserModeTest::TearDown();
        database.reset();
    }

    std::unique_ptr<TestDatabase> database;
};

// The editor changes a title in the first data view and, in a later one, a
// code it may only read. The server refuses the save, which is rolled back
// as one piece of work. She deletes that media instead (which she may) and
// saves again: the title is stored too, though its view came first.
TEST_P(UserModeOnServerTest, AChangeOfAViewSavedBeforeARefusalIsStoredByTheRepeatedSave)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    QAction *save = um->saveDataAction();
    ASSERT_EQ(um->rootNodeView()->subNodeViewCount(), 3u);
    // The two changes are made through different views on purpose: "Outro" through tree row 0 and
    // "Intro" through row 2, so the permitted change comes before the refused one.
    auto outro = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 0, 0)->node());
    if (titleOf(treeRow(um, 0, 0)) != "Outro")
        outro = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 0, 1)->node());
    auto intro = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 2, 0)->node());
    ASSERT_EQ(titleOf(treeRow(um, 2, 0)), "Intro");

    outro->setValueByTypeId(fieldId("title"), IVariantEx(std::string("Credits")));
    intro->setValueByTypeId(fieldId("code"), IVariantEx(std::string("008")));
    um->setSaveDataEnabled(true);
    save->trigger();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(save->isEnabled());
    // The title change must not be stored either, although its view precedes the refused one.
    EXPECT_EQ(storedMedia(), (std::vector<std::string>{"Intro:007:5", "Outro:12:7"}));

    // Removes "Intro" from the third view's collection, and with it the refused code. The title of
    // "Outro" is not set again, so it must still count as unsaved after the rollback; a client
    // that took it for stored would lose it here.
    std::static_pointer_cast<FwClassObjectV>(treeRow(um, 2)->node())->Delete(0);
    // Save is still enabled from the refused attempt, so this time it needs no enabling by hand.
    save->trigger();
    EXPECT_EQ(errors().size(), 1u) << errors().back();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(storedMedia(), (std::vector<std::string>{"Credits:12:7"}));
}

// Runs each test once per server; DB_MYSQL takes the MariaDB variables in SetUp.
INSTANTIATE_TEST_SUITE_P(Servers, UserModeOnServerTest, testing::Values(DB_POSTGRESQL, DB_MYSQL), backendName);

// User mode on PostgreSQL with a third data view whose filter the database
// refuses: it divides by zero.
class UserModeWithARefusedViewTest : public UserModeOnServerTest {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which would otherwise put in its own default filter.
        thirdViewFilter = "[count / 0 == 1]";
        UserModeOnServerTest::SetUp();
    }
};

// The refused view's read fails alone, at the start and at each reload; the
// other views read, and the editor's change in one of them is saved.
TEST_P(UserModeWithARefusedViewTest, OnlyTheRefusedViewFailsAndTheRestIsReadAndSaved)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("division by zero"), std::string::npos) << errors()[0];
    // The refused view gets no tree row, so two of the three views remain and row 0 is still the
    // one with both media.
    ASSERT_EQ(um->rootNodeView()->subNodeViewCount(), 2u);
    ASSERT_EQ(treeRow(um, 0)->subNodeViewCount(), 2u);
    auto outro = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 0, 0)->node());
    if (titleOf(treeRow(um, 0, 0)) != "Outro")
        outro = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 0, 1)->node());

    outro->setValueByTypeId(fieldId("title"), IVariantEx(std::string("Credits")));
    um->setSaveDataEnabled(true);
    um->saveDataAction()->trigger();
    EXPECT_EQ(errors().size(), 1u) << errors().back();
    EXPECT_EQ(storedMedia(), (std::vector<std::string>{"Credits:12:7", "Intro:007:5"}));

    um->reloadDataAction()->trigger();
    // The reload reads the refused view again, which adds a second error to the one from the
    // start; the save in between added none.
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_NE(errors()[1].find("division by zero"), std::string::npos) << errors()[1];
    EXPECT_EQ(treeRow(um, 0)->subNodeViewCount(), 2u);
}

// Only PostgreSQL, because it reports a division by zero in a query as an error, whereas MariaDB
// gives NULL in a select and would refuse nothing.
INSTANTIATE_TEST_SUITE_P(Servers, UserModeWithARefusedViewTest, testing::Values(DB_POSTGRESQL), backendName);

TEST_F(UserModeTest, AFailingRollbackIsShownAndTheSaveStillReported)
{
    ForwardingCalls calls;
    calls.failRollback = true;
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    // Either object will do, since the editor may change the code of neither.
    auto object = std::dynamic_pointer_cast<FwClassObject>(treeRow(um, 0, 0)->node());
    object->setValueByTypeId(fieldId("code"), IVariantEx(std::string("999")));
    um->setSaveDataEnabled(true);
    um->saveDataAction()->trigger();
    const std::vector<std::string> shown = errors();
    // The order is checked too: the failed rollback is shown first, then the refusal that led to
    // it. The second message must not repeat the first, or the reason for the refused save would
    // be lost.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("rollback lost"), std::string::npos) << shown[0];
    EXPECT_EQ(shown[1].find("rollback lost"), std::string::npos) << shown[1];
    EXPECT_TRUE(um->saveDataAction()->isEnabled());
}

TEST_F(UserModeTest, DisconnectedViewsKeepWhatTheyShowUntilConnected)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    const std::shared_ptr<INodeView> collection = treeRow(um, 0);
    const std::shared_ptr<INodeView> object = treeRow(um, 0, 0);
    select(um, collection);
    // The views start out connected, so the first trigger uncouples them and the second one
    // couples them again.
    um->connectAction()->trigger();
    EXPECT_EQ(um->connectAction()->text(), QStringLiteral("disconnected"));
    select(um, object);
    // The table keeps the collection although the tree now has the object selected. The form stays
    // empty, because a collection had put nothing into it.
    EXPECT_EQ(tableRoot(um), collection);
    EXPECT_EQ(um->nodeViewWidget()->nodeView(), nullptr);
    um->connectAction()->trigger();
    EXPECT_EQ(um->connectAction()->text(), QStringLiteral("connected"));
    // Selects another row than before, so the checks show that a new selection reaches the views
    // again, not merely that connecting catches up with the old one.
    select(um, treeRow(um, 0, 1));
    EXPECT_EQ(tableRoot(um), treeRow(um, 0, 1));
    EXPECT_EQ(um->nodeViewWidget()->nodeView(), treeRow(um, 0, 1));
}

TEST_F(UserModeTest, ReloadEmptiesTheViewsBeforeTheOldNodeViewsGo)
{
    // Uncoupled views hear nothing of the tree's selection: the reload
    // itself must empty them.
    const bool couplings[] = {true, false};
    for (bool coupled : couplings) {
        SCOPED_TRACE(coupled ? "connected" : "disconnected");
        std::unique_ptr<UIMainWindow> w = startAs("editor");
        UIUserMode *um = w->userMode();
        // Held weakly, so the test itself does not keep the node view alive; the shared pointers
        // from lock() end with their statements.
        std::weak_ptr<INodeView> shown = treeRow(um, 0, 0);
        select(um, shown.lock());
        ASSERT_EQ(um->nodeViewWidget()->nodeView(), shown.lock());
        if (!coupled)
            um->connectAction()->trigger();
        um->reloadDataAction()->trigger();
        // Objects given to deleteLater() go only when this event is delivered, and no event loop
        // runs here. Without the call they could still hold the old node view, and the check for
        // its end would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The views held the node view; now none does, and they show nothing.
        EXPECT_TRUE(shown.expired());
        EXPECT_EQ(tableRoot(um), nullptr);
        EXPECT_EQ(listRoot(um), nullptr);
        EXPECT_EQ(um->nodeViewWidget()->nodeView(), nullptr);
        EXPECT_FALSE(um->exportExcelAction()->isEnabled());
        EXPECT_EQ(um->rootNodeView()->subNodeViewCount(), 2u);
        // The new rows work as before.
        if (!coupled)
            um->connectAction()->trigger();
        select(um, treeRow(um, 0, 1));
        EXPECT_EQ(um->nodeViewWidget()->nodeView(), treeRow(um, 0, 1));
        w->close();
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(UserModeTest, LeavingUserModeClosesTheUsersSession)
{
    struct Case {
        const char *name;
        bool failClose;
    };
    const Case cases[] = {{"closed", false}, {"close fails", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so closes starts at 0 and the count of 1 below belongs to this
        // window alone.
        ForwardingCalls calls;
        calls.failClose = c.failClose;
        prompts.lines.clear();
        std::unique_ptr<UIMainWindow> w = startAs("editor");
        auto session = std::dynamic_pointer_cast<FwSession>(UIMain::instance()->userSession());
        ASSERT_NE(session, nullptr);
        // Kept aside because it is put back into the session object after user mode has been left.
        const int id = session->sessionId();
        w->adminModeAction()->trigger();
        EXPECT_EQ(w->mode(), UIMainWindow::ModeAdmin);
        EXPECT_EQ(w->userMode(), nullptr);
        EXPECT_EQ(UIMain::instance()->userSession(), nullptr);
        EXPECT_EQ(calls.closes, 1);
        // A failed close is shown as an error but must not hold the program in user mode; the
        // checks above apply to both cases.
        EXPECT_EQ(errors().size(), c.failClose ? 1u : 0u);
        std::vector<std::string> bar;
        for (QAction *a : w->menuBar()->actions())
            bar.push_back(a->text().toStdString());
        EXPECT_EQ(bar, (std::vector<std::string>{"File", "Mode", "View", "Schema", "Roles", "Tasks", "Help"}));
        // When the close fails, the real one never ran and the server still knows the session, so
        // the following check would not hold.
        if (c.failClose)
            continue;
        // The server no longer knows the session.
        session->setSessionId(id);
        // With its old id and the open mark the client object looks usable again, so the exception
        // expected below has to come from the server, which has closed that session.
        session->setIsOpen(true);
        auto scopes = std::make_shared<FwScopeV>();
        IServerTask task;
        UIServerCalls::bindTask(task, session);
        EXPECT_THROW(task.readScopes(session, scopes), IException);

        // Entering again asks for a user again.
        ModalScript script({chooseUser("nobody")});
        w->userModeAction()->trigger();
        EXPECT_FALSE(script.stuck());
        EXPECT_EQ(script.done(), 1u);
        EXPECT_EQ(w->mode(), UIMainWindow::ModeUser);
        w->close();
    }
}

TEST_F(UserModeTest, SpreadsheetHoldsTheShownCollection)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    struct Case {
        const char *name;
        size_t scope;
        // Lists the whole sheet, so a surplus cell fails the comparison just as a missing one
        // does.
        std::map<std::string, Cell> cells;
    };
    const Cell titleHead{"s", "title", true, false, false};
    const Cell codeHead{"s", "code", true, false, false};
    const Cell countHead{"s", "count", true, false, false};
    // The code "007" must arrive as a string in text format, or a spreadsheet would drop its
    // zeros, while count is a plain number with an empty type. The second view selects only title
    // and code, so its sheet has two headings and no column C.
    const Case cases[] = {
        {"two objects",
         0,
         {{"A1", titleHead},
          {"B1", codeHead},
          {"C1", countHead},
          {"A2", {"s", "Intro", false, true, false}},
          {"B2", {"s", "007", false, true, false}},
          {"C2", {"", "5", false, false, false}},
          {"A3", {"s", "Outro", false, true, false}},
          {"B3", {"s", "12", false, true, false}},
          {"C3", {"", "7", false, false, false}}}},
        {"empty collection", 1, {{"A1", titleHead}, {"B1", codeHead}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(um, treeRow(um, c.scope));
        // Rows in collection order: sort the collection by title first.
        auto objects = std::static_pointer_cast<FwClassObjectV>(treeRow(um, c.scope)->node());
        ASSERT_TRUE(um->exportExcelAction()->isEnabled());
        const size_t before = workbooks.size();
        um->exportExcelAction()->trigger();
        ASSERT_EQ(workbooks.size(), before + 1);
        std::map<std::string, Cell> cells = readSheet(workbooks.back());
        // The sheet follows the order of the collection, which may start with either object. If
        // "Outro" comes first, rows 2 and 3 are exchanged in the cells read, so that one expected
        // table fits both orders.
        if (objects->size() == 2 && objects->at(0)->valueByTypeId(fieldId("title")).toString() == "Outro") {
            for (const char *col : {"A", "B", "C"})
                std::swap(cells[std::string(col) + "2"], cells[std::string(col) + "3"]);
        }
        EXPECT_EQ(cells, c.cells);
    }
    EXPECT_TRUE(errors().empty()) << errors().front();

    // Without a shown collection the command does nothing.
    select(um, treeRow(um, 0, 0));
    // Calls the method directly, because the action is disabled for a single object and triggering
    // it would not reach the method's own check.
    const size_t before = workbooks.size();
    um->exportExcel();
    EXPECT_EQ(workbooks.size(), before);
}

TEST_F(UserModeTest, SpreadsheetOfAnItemWithoutSelectTermsIsEmpty)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    auto scope = std::dynamic_pointer_cast<FwScope>(um->scopes()->scope(0));
    ASSERT_NE(scope, nullptr);
    // A select string that does not parse leaves the item without terms.
    EXPECT_THROW(scope->fwRootScopeItem()->setSelectStr("title,"), IException);
    // Makes sure that the failed parse left no earlier terms behind; with any left, the export
    // would not be the case meant here.
    ASSERT_EQ(scope->fwRootScopeItem()->selectTermCount(), 0);
    exportNodeViewToSpreadsheet(treeRow(um, 0));
    // A workbook is written even without terms, but its sheet has no cells at all, not even
    // headings.
    ASSERT_EQ(workbooks.size(), 1u);
    EXPECT_TRUE(readSheet(workbooks.back()).empty());
}

TEST_F(UserModeTest, ADeletedScopeIsSavedInTheUsersSession)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    IScopeTable *table = um->scopeTable();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_FALSE(um->saveScopesAction()->isEnabled());
    // Row 1 is "nothing", so "all media" must be the one that remains, both in the table and on
    // the server.
    table->setCurrentCell(1, 0);
    table->deleteScopeAction()->trigger();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_TRUE(um->saveScopesAction()->isEnabled());
    um->saveScopesAction()->trigger();
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_FALSE(um->saveScopesAction()->isEnabled());

    // A session of its own reads what was saved.
    std::shared_ptr<FwSession> editor = userSession("editor", "Editor-1");
    auto stored = std::make_shared<FwScopeV>();
    IServerTask task;
    UIServerCalls::bindTask(task, editor);
    task.readScopes(editor, stored);
    // The helper session is not the window's, so the test has to close it itself.
    task.closeSession(editor);
    ASSERT_EQ(stored->scopeCount(), 1);
    EXPECT_EQ(stored->fwScope(0)->name(), "all media");

    // A reload shows the stored list and disables Save again.
    um->setSaveScopesEnabled(true);
    // Save was switched on by hand just before, so there is something for the reload to switch
    // off. The row count of 1 shows that the deleted scope does not come back from the server.
    um->reloadScopesAction()->trigger();
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_FALSE(um->saveScopesAction()->isEnabled());
}
