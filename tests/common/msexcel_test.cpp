// Tests of the spreadsheet wrappers: a table exported in the order the
// administration program drives them, read back from the .xlsx file with
// libzip and pugixml.
#include "msexcel.h"

#include "iexception.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

namespace {

namespace fs = std::filesystem;

/// Installs an opener that records the paths it is given, in a temporary
/// directory of its own, for the life of the fixture.
class MSExcelTest : public ::testing::Test {
protected:
    // Setting an opener returns the one it replaces, which is kept for TearDown. With the
    // recording one installed, a finished workbook ends up as a path in `opened` and is not shown
    // to a user.
    void SetUp() override
    {
        m_previous = MSExcel::setOpener([this](const std::string &path) { opened.push_back(path); });
    }
    // The recording opener holds `this`, so it must be gone before the fixture is destroyed, or a
    // later workbook would write into a dead object.
    void TearDown() override { MSExcel::setOpener(m_previous); }

    std::vector<std::string> opened;
    vktest::TempDir m_tmp{"msexcel"};

private:
    // Must be declared after `m_tmp`, because members are initialised in declaration order and
    // this one needs the directory's path.
    vktest::ScopedEnv m_tmpEnv{"TMPDIR", m_tmp.path()};
    MSExcel::Opener m_previous;
};

/// The file `name` of the archive `zipPath`.
std::string member(const std::string &zipPath, const std::string &name)
{
    int code = 0;
    zip_t *za = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    // An archive that cannot be opened and a name it does not hold both give an empty string. The
    // caller notices when the empty text fails to parse as XML.
    if (!za)
        return {};
    std::string bytes;
    zip_stat_t st;
    if (zip_stat(za, name.c_str(), 0, &st) == 0) {
        zip_file_t *file = zip_fopen(za, name.c_str(), 0);
        bytes.resize(st.size);
        if (file) {
            // zip_fread returns -1 on an error, which is raised to 0 before the cast; otherwise
            // the resize would ask for an enormous size. A short read shrinks the string to what
            // arrived.
            bytes.resize(size_t(std::max<zip_int64_t>(0, zip_fread(file, bytes.data(), st.size))));
            zip_fclose(file);
        }
    }
    // Closes the archive without writing anything back.
    zip_discard(za);
    return bytes;
}

/// One cell as the file holds it.
struct CellXml {
    std::string type;   ///< attribute t: "s" shared string, "" number
    std::string value;  ///< the number, or the shared string's text
    bool hasFormula = false;
    bool bold = false;
    int numFmtId = 0;
};

/// The cells of the first worksheet by reference ("A1"), and the columns'
/// widths by number (from 1).
struct Workbook {
    std::map<std::string, CellXml> cells;
    std::map<int, double> widths;
};

// A cell holds indexes rather than its text and format. Its `s` picks an entry of cellXfs, whose
// fontId picks a font, and the text of a string cell is a number into the shared strings. The
// three lists are therefore collected first, in document order, so that position equals index.
Workbook readWorkbook(const std::string &path)
{
    pugi::xml_document sheet, strings, styles;
    EXPECT_TRUE(sheet.load_string(member(path, "xl/worksheets/sheet1.xml").c_str()));
    // The result is not checked; without this part `shared` just stays empty, and a string cell
    // that refers to it fails at shared.at().
    strings.load_string(member(path, "xl/sharedStrings.xml").c_str());
    EXPECT_TRUE(styles.load_string(member(path, "xl/styles.xml").c_str()));

    std::vector<std::string> shared;
    for (pugi::xml_node si : strings.child("sst").children("si"))
        shared.push_back(si.child("t").text().get());
    std::vector<bool> boldFonts;
    for (pugi::xml_node font : styles.child("styleSheet").child("fonts").children("font"))
        boldFonts.push_back(bool(font.child("b")));
    // The nodes are handles into `styles`, so that document has to live as long as this list is
    // used.
    std::vector<pugi::xml_node> xfs;
    for (pugi::xml_node xf : styles.child("styleSheet").child("cellXfs").children("xf"))
        xfs.push_back(xf);

    Workbook book;
    pugi::xml_node ws = sheet.child("worksheet");
    for (pugi::xml_node row : ws.child("sheetData").children("row")) {
        for (pugi::xml_node c : row.children("c")) {
            CellXml cell;
            cell.type = c.attribute("t").value();
            cell.hasFormula = bool(c.child("f"));
            const std::string v = c.child("v").text().get();
            cell.value = cell.type == "s" && !v.empty() ? shared.at(std::stoul(v)) : v;
            // A missing attribute reads as 0, which is the index of the default style.
            const size_t style = c.attribute("s").as_uint();
            if (style < xfs.size()) {
                cell.numFmtId = xfs[style].attribute("numFmtId").as_int();
                const size_t font = xfs[style].attribute("fontId").as_uint();
                cell.bold = font < boldFonts.size() && boldFonts[font];
            }
            book.cells[c.attribute("r").value()] = cell;
        }
    }
    // One element can describe a run of columns: min 2 and max 4 set the width of columns 2, 3 and
    // 4.
    for (pugi::xml_node col : ws.child("cols").children("col"))
        for (int i = col.attribute("min").as_int(); i <= col.attribute("max").as_int(); ++i)
            book.widths[i] = col.attribute("width").as_double();
    return book;
}

/// Exports `rows` (the first is the header) as the main window does: bold
/// header, "@" on the cells of `textColumns`, then all columns fitted.
void exportTable(const std::vector<std::vector<std::string>> &rows, const std::vector<bool> &textColumns)
{
    auto *app = new MSExcel::Application();
    app->PutVisible(true);
    MSExcel::Workbooks books = app->GetWorkbooks();
    MSExcel::Workbook book = books.Add(IVariant());
    MSExcel::Worksheets sheets = book.GetWorksheets();
    MSExcel::Worksheet sheet = sheets.GetItem(1);
    MSExcel::Range cells = sheet.GetCells();
    MSExcel::Range cell(nullptr);
    for (size_t j = 0; j < rows[0].size(); ++j) {
        // Sheet positions count from 1 and the vectors from 0, so rows[0][0] goes to A1 and, in
        // the loop below, rows[1][0] to A2.
        cell = cells.GetItem(1, int(j) + 1);
        cell.GetFont().PutBold(true);
        cell.PutFormulaR1C1(rows[0][j]);
    }
    for (size_t i = 1; i < rows.size(); ++i) {
        for (size_t j = 0; j < rows[i].size(); ++j) {
            cell = cells.GetItem(int(i) + 1, int(j) + 1);
            // `textColumns` is indexed by column, so it needs an entry for every column of the
            // data rows.
            if (textColumns[j])
                cell.PutNumberFormat("@");
            cell.PutFormulaR1C1(rows[i][j]);
        }
    }
    MSExcel::Range columns = sheet.GetColumns();
    columns.GetEntireColumn().AutoFit();
    // Destroying the visible application is what writes the workbook and calls the opener, so
    // `opened` has its entry only after this line.
    delete app;
}

TEST_F(MSExcelTest, ExportedTableReadsBackAsValues)
{
    // The data covers the choice between text and number: "007" must keep its zeros, "12.5" and
    // "-3" become numbers, and "=1+1" and "1e5" stay text although their column has no "@" format.
    exportTable({{"Name", "Code", "Price", "Note"},
                 {"Ann", "007", "12.5", "=1+1"},
                 {"Bo Longername", "x", "-3", "1e5"}},
                {true, true, false, false});

    // Stops the test if no path was recorded, since the next line reads the first one.
    ASSERT_EQ(opened.size(), 1u);
    const std::string path = opened[0];
    // For a directory path that ends in a slash, parent_path() removes just the slash, so both
    // sides name the temporary directory itself.
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(m_tmp.path()).parent_path());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask leaves the permission bits; 0600 means that the owner alone may read and write the
    // exported data.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Workbook book = readWorkbook(path);
    struct Expected {
        const char *ref;
        const char *type;
        const char *value;
        bool bold;
        int numFmtId; // 49: "@"
    };
    const Expected expected[] = {
        {"A1", "s", "Name", true, 0},  {"B1", "s", "Code", true, 0}, {"D1", "s", "Note", true, 0},
        {"A2", "s", "Ann", false, 49}, {"B2", "s", "007", false, 49},
        {"C2", "", "12.5", false, 0},  {"C3", "", "-3", false, 0},
        // Never a formula, and only a plain decimal is a number.
        {"D2", "s", "=1+1", false, 0}, {"D3", "s", "1e5", false, 0},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.ref);
        ASSERT_TRUE(book.cells.count(e.ref));
        const CellXml &cell = book.cells.at(e.ref);
        EXPECT_EQ(cell.type, e.type);
        EXPECT_EQ(cell.value, e.value);
        EXPECT_EQ(cell.bold, e.bold);
        EXPECT_EQ(cell.numFmtId, e.numFmtId);
        EXPECT_FALSE(cell.hasFormula);
    }
    // Widths follow the longest text of each column ("Bo Longername",
    // "Code", "Price", "Note"), in characters plus one.
    const double widths[] = {14, 5, 6, 5};
    for (int column = 1; column <= 4; ++column) {
        ASSERT_TRUE(book.widths.count(column)) << column;
        // A stored width need not be a whole number of characters, so a fraction is allowed.
        EXPECT_NEAR(book.widths.at(column), widths[column - 1], 0.75) << column;
    }
}

TEST_F(MSExcelTest, DestructionAfterAFailureStillHandsOverTheFile)
{
    auto *app = new MSExcel::Application();
    app->PutVisible(true);
    // The wrappers in this chain are temporaries that end with the statement, so the range has to
    // stay usable without them.
    MSExcel::Range cells = app->GetWorkbooks().Add(IVariant()).GetWorksheets().GetItem(1).GetCells();
    cells.GetItem(1, 1).PutFormulaR1C1("before");
    struct Case {
        const char *what;
        std::function<void()> call;
        IExceptionType kind;
    };
    // 16385 is one past the last column of an .xlsx sheet, 16384. The third case adds its workbook
    // before the index fails, so that workbook exists from then on and is counted below.
    const Case failing[] = {
        {"row 0", [&] { cells.GetItem(0, 1); }, IEX_BAD_INDEX},
        {"column past the sheet", [&] { cells.GetItem(1, 16385); }, IEX_BAD_INDEX},
        {"second worksheet", [&] { app->GetWorkbooks().Add(IVariant()).GetWorksheets().GetItem(2); }, IEX_BAD_INDEX},
        {"null range", [&] { MSExcel::Range(nullptr).PutFormulaR1C1("x"); }, IEX_INTERNAL},
    };
    for (const Case &c : failing) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), c.kind);
        }
    }
    delete app;
    // One file per workbook: the first and the one the failing case added.
    ASSERT_EQ(opened.size(), 2u);
    // Two workbooks of one application must not share a file name, or the second would overwrite
    // the first.
    EXPECT_NE(opened[0], opened[1]);
    EXPECT_EQ(readWorkbook(opened[0]).cells.at("A1").value, "before");
}

TEST_F(MSExcelTest, PublishReportsAWorkbookItCannotWriteAndWritesEachOnce)
{
    auto excel = std::make_unique<MSExcel::Application>();
    excel->PutVisible(true);
    excel->GetWorkbooks().Add(IVariant());
    ::setenv("TMPDIR", "/nonexistent-vk-msexcel/", 1);
    try {
        // The directory was changed after the workbook was added, so this also shows that TMPDIR
        // is looked up when the file is written. An explicit Publish reports the failure to its
        // caller.
        excel->Publish();
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_FILE);
        EXPECT_EQ(e.message(), "Workbook file could not be created in /nonexistent-vk-msexcel/");
    }
    EXPECT_TRUE(opened.empty());
    // Once the directory is there, the same workbook is written, once.
    ::setenv("TMPDIR", m_tmp.path().c_str(), 1);
    // Succeeds because the failed attempt left the workbook marked as unwritten. The second
    // Publish and the destructor after it then find nothing left to write, so the count stays at
    // 1.
    excel->Publish();
    ASSERT_EQ(opened.size(), 1u);
    excel->Publish();
    excel.reset();
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MSExcelTest, AnInvisibleApplicationWritesNothing)
{
    {
        // PutVisible is not called here. The inner block ends the application's life before the
        // checks, which look for a file handed over as well as for one left in the directory.
        MSExcel::Application app;
        app.GetWorkbooks().Add(IVariant()).GetWorksheets().GetItem(1).GetCells().GetItem(1, 1).PutFormulaR1C1("x");
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

} // namespace
