/*
 * Builds workbooks in memory behind small wrapper objects and turns them into .xlsx files through
 * libxlsxwriter. The wrappers hold no cells: each carries a Ref derived from its parent's, and the
 * setters change the shared book that this Ref points to. Nothing reaches the disk until Publish
 * or the Application destructor runs, and both write only after PutVisible(true). A written file's
 * path goes to the opener installed with setOpener, or to the log when there is none. A book is
 * handed over once, so later changes to it reach no file. Only the opener is under a mutex; the
 * books themselves have no lock.
 */
#include "msexcel.h"

#include "iexception.h"
#include "ilogger.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <unistd.h>
#include <xlsxwriter.h>

namespace MSExcel {

namespace {

const char kFile[] = "src/common/msexcel";

// The xlsx sheet size: rows 1 to 1048576 (2^20) and columns 1 to 16384 (2^14, column XFD).
// Range::GetItem refuses cells beyond it.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

std::mutex g_openerMutex;
Opener g_opener; // under g_openerMutex

/// One cell as the caller left it.
struct Cell {
    std::string text;
    // Stays false for a cell that exists only because a format was put on it; such a cell is
    // written as a formatted blank.
    bool hasText = false;
    bool bold = false;
    std::string numberFormat; ///< empty: none
};

/// One worksheet: its cells by (row, column), both from 1.
struct Sheet {
    std::map<std::pair<int, int>, Cell> cells;
    // A set, so fitting the same column again changes nothing.
    std::set<int> fitted; ///< columns to auto-fit
    bool fitAll = false;  ///< every column is auto-fitted
};

struct Book {
    // A new book starts with one empty sheet, so Worksheets::GetItem(1) works at once.
    std::vector<Sheet> sheets{Sheet()};
    bool handedOver = false; // written and given to the opener (or logged)
};

struct App {
    bool visible = false;
    std::vector<std::shared_ptr<Book>> books;
};

/// True when the whole text is a plain decimal: an optional '-', digits, and
/// optionally '.' and digits.
bool isPlainDecimal(const std::string &text)
{
    // For "-12.5" the digits start at 1, the point is at 3 and the fraction runs from 4 to the
    // end: true. "-", ".5", "5.", "+3" and "1e5" are refused.
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    const size_t intStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == intStart)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != '.')
        return false;
    const size_t fracStart = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return i > fracStart && i == text.size();
}

/// Characters of a UTF-8 text (continuation bytes not counted).
size_t characters(const std::string &text)
{
    // Continuation bytes have the form 10xxxxxx, so "é" (0xC3 0xA9) counts as one character. The
    // mask gives the same answer whether char is signed or not.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string temporaryDirectory()
{
    // An empty TMPDIR counts as unset, which also keeps path non-empty for back().
    const char *dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path;
}

/// Writes `book` to `path` (which exists, mode 0600). Throws IException kind 1
/// with libxlsxwriter's message.
void writeBook(const Book &book, const std::string &path)
{
    lxw_workbook *wb = workbook_new(path.c_str());
    if (!wb)
        throw IException(IEX_FILE, kFile, __LINE__, "Application::~Application", "Workbook could not be created: " + path);
    // One format per combination of bold and number format, made on demand.
    std::map<std::pair<bool, std::string>, lxw_format *> formats;
    // Returns null for a cell with neither bold nor number format. Otherwise cells with the same
    // combination share one format, which the workbook owns and frees.
    auto formatOf = [&](const Cell &cell) -> lxw_format * {
        if (!cell.bold && cell.numberFormat.empty())
            return nullptr;
        // A reference into the map: a new key starts as null, and the assignment below stores the
        // format for the next cell with this key.
        lxw_format *&format = formats[{cell.bold, cell.numberFormat}];
        if (!format) {
            format = workbook_add_format(wb);
            if (cell.bold)
                format_set_bold(format);
            // "@" is the built-in text format 49; others are custom formats.
            if (cell.numberFormat == "@")
                format_set_num_format_index(format, 49);
            else if (!cell.numberFormat.empty())
                format_set_num_format(format, cell.numberFormat.c_str());
        }
        return format;
    };
    lxw_error error = LXW_NO_ERROR;
    for (const Sheet &sheet : book.sheets) {
        lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
        std::map<int, size_t> longest;
        for (const auto &[at, cell] : sheet.cells) {
            // Cells count from 1 here, libxlsxwriter from 0: cell (1, 1) is written at (0, 0).
            const lxw_row_t row = lxw_row_t(at.first - 1);
            const lxw_col_t col = lxw_col_t(at.second - 1);
            lxw_format *format = formatOf(cell);
            lxw_error e = LXW_NO_ERROR;
            // A cell without text matters only for its format; with no format either, nothing is
            // written.
            if (!cell.hasText || cell.text.empty()) {
                if (format)
                    e = worksheet_write_blank(ws, row, col, format);
            } else if (cell.numberFormat != "@" && isPlainDecimal(cell.text)) {
                double value = 0;
                // from_chars ignores the locale, so '.' is the decimal point everywhere. "007"
                // becomes the number 7 here; the number format "@" keeps it as text.
                std::from_chars(cell.text.data(), cell.text.data() + cell.text.size(), value);
                e = worksheet_write_number(ws, row, col, value, format);
            } else {
                e = worksheet_write_string(ws, row, col, cell.text.c_str(), format);
            }
            // Only the first error is kept, and the loop goes on, so that workbook_close below is
            // still reached.
            if (e != LXW_NO_ERROR && error == LXW_NO_ERROR)
                error = e;
            if (cell.hasText)
                longest[at.second] = std::max(longest[at.second], characters(cell.text));
        }
        for (const auto &[column, length] : longest) {
            if (length == 0 || (!sheet.fitAll && !sheet.fitted.count(column)))
                continue;
            // One character wider than the longest text: "Total" gives width 6. Columns without
            // text keep the default width even when fitted.
            worksheet_set_column(ws, lxw_col_t(column - 1), lxw_col_t(column - 1), double(length + 1), nullptr);
        }
    }
    // Writes the file and frees the workbook with its sheets and formats, so it must run after a
    // cell error too; wb is invalid afterwards.
    const lxw_error closed = workbook_close(wb);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR)
        throw IException(IEX_FILE, kFile, __LINE__, "Application::~Application",
                         "Workbook could not be written: " + path + ": " + lxw_strerror(error));
}

} // namespace

/// What a wrapper refers to.
struct COMObject::Ref {
    enum Kind { APP, BOOKS, BOOK, SHEETS, SHEET, CELLS, CELL, COLUMNS, FONT } kind;
    std::shared_ptr<App> app;
    std::shared_ptr<Book> book;
    int sheet = 0;  ///< index into book->sheets
    int row = 0;    ///< first row of a CELL or FONT (from 1)
    int column = 0; ///< first column of a CELL, FONT or one COLUMNS (from 1); 0: all columns

    // The index is not checked here: Worksheets::GetItem checks it before storing it. book must be
    // set, which is not so for APP and BOOKS.
    Sheet &sheetData() const { return book->sheets[size_t(sheet)]; }
    // Copies the whole Ref, so the new wrapper shares ownership of the same application and book
    // and keeps the position until the caller changes it.
    std::shared_ptr<Ref> with(Kind k) const
    {
        auto ref = std::make_shared<Ref>(*this);
        ref->kind = k;
        return ref;
    }
};

COMObject::COMObject() = default;
COMObject::COMObject(const COMObject &other) = default;
COMObject &COMObject::operator=(const COMObject &other) = default;
COMObject::~COMObject() = default;

COMObject::COMObject(std::shared_ptr<Ref> ref)
    : m_ref(std::move(ref))
{
}

// Gives the Ref or throws for a wrapper that has none, such as a default-constructed one.
// `function` names the calling method in the exception.
COMObject::Ref &COMObject::ref(const char *function) const
{
    if (!m_ref)
        throw IException(IEX_INTERNAL, kFile, __LINE__, function, "The wrapper refers to no object");
    return *m_ref;
}

Opener setOpener(Opener opener)
{
    std::lock_guard lock(g_openerMutex);
    // After the swap the parameter holds the previous opener, which is returned so that a caller
    // can put it back later.
    std::swap(g_opener, opener);
    return opener;
}

// --- Font and Range ------------------------------------------------------------------

void Font::PutBold(bool bold)
{
    Ref &r = ref("Font::PutBold");
    Sheet &sheet = r.sheetData();
    if (r.row > 0 && r.column > 0) {
        // Creates the cell if it does not exist yet, so bold may be set before the text.
        sheet.cells[{r.row, r.column}].bold = bold;
        return;
    }
    // A font of more than one cell: every cell that exists so far.
    for (auto &[at, cell] : sheet.cells)
        if (r.column == 0 || at.second == r.column)
            cell.bold = bold;
}

Range Range::GetItem(int row, int column) const
{
    const Ref &r = ref("Range::GetItem");
    // Positions are relative to this range and count from 1. From cell (3, 2), item (2, 1) is row
    // 2 + 2 = 4, column 1 + 1 = 2. A single column shifts only the column; the whole sheet shifts
    // neither.
    const int absRow = (r.kind == Ref::CELL ? r.row - 1 : 0) + row;
    const int absColumn = (r.kind == Ref::CELL || r.column > 0 ? r.column - 1 : 0) + column;
    // The absolute position is checked, while the message names the numbers the caller gave.
    if (absRow < 1 || absRow > kMaxRows || absColumn < 1 || absColumn > kMaxColumns)
        throw IException(IEX_BAD_INDEX, kFile, __LINE__, "Range::GetItem",
                         "Cell " + std::to_string(row) + ", " + std::to_string(column) + " outside the sheet",
                         {IVariant(row), IVariant(column)});
    auto cell = r.with(Ref::CELL);
    cell->row = absRow;
    cell->column = absColumn;
    return Range(cell);
}

Font Range::GetFont() const
{
    return Font(ref("Range::GetFont").with(Ref::FONT));
}

void Range::PutFormulaR1C1(const std::string &text)
{
    Ref &r = ref("Range::PutFormulaR1C1");
    if (r.kind != Ref::CELL)
        throw IException(IEX_INTERNAL, kFile, __LINE__, "Range::PutFormulaR1C1", "The range is not one cell");
    // The text is stored as given, not evaluated as a formula. writeBook decides between number
    // and string, so text and number format may be set in either order.
    Cell &cell = r.sheetData().cells[{r.row, r.column}];
    cell.text = text;
    cell.hasText = true;
}

void Range::PutNumberFormat(const std::string &format)
{
    Ref &r = ref("Range::PutNumberFormat");
    if (r.kind != Ref::CELL)
        throw IException(IEX_INTERNAL, kFile, __LINE__, "Range::PutNumberFormat", "The range is not one cell");
    r.sheetData().cells[{r.row, r.column}].numberFormat = format;
}

Range Range::GetEntireColumn() const
{
    const Ref &r = ref("Range::GetEntireColumn");
    auto columns = r.with(Ref::COLUMNS);
    columns->row = 0;
    // Cell (4, 3) gives column 3 with row 0; the whole sheet gives 0, meaning all columns.
    columns->column = r.kind == Ref::CELLS ? 0 : r.column;
    return Range(columns);
}

void Range::AutoFit()
{
    Ref &r = ref("Range::AutoFit");
    Sheet &sheet = r.sheetData();
    // Only the request is noted; the width is worked out on writing, so text put in later counts
    // too. Calling this on a single cell fits its whole column.
    if (r.column > 0) {
        sheet.fitted.insert(r.column);
        return;
    }
    sheet.fitAll = true;
}

// --- Worksheets, workbooks, application -----------------------------------------------

Range Worksheet::GetCells() const
{
    auto cells = ref("Worksheet::GetCells").with(Ref::CELLS);
    cells->row = 0;
    cells->column = 0;
    return Range(cells);
}

Range Worksheet::GetColumns() const
{
    auto columns = ref("Worksheet::GetColumns").with(Ref::COLUMNS);
    columns->row = 0;
    columns->column = 0;
    return Range(columns);
}

Worksheet Worksheets::GetItem(int16_t index) const
{
    const Ref &r = ref("Worksheets::GetItem");
    // The lower bound is tested first, so a negative index never reaches the conversion to size_t.
    if (index < 1 || size_t(index) > r.book->sheets.size())
        throw IException(IEX_BAD_INDEX, kFile, __LINE__, "Worksheets::GetItem",
                         "Worksheet " + std::to_string(index) + " not found", {IVariant(int(index))});
    auto sheet = r.with(Ref::SHEET);
    sheet->sheet = index - 1;
    return Worksheet(sheet);
}

Worksheets Workbook::GetWorksheets() const
{
    return Worksheets(ref("Workbook::GetWorksheets").with(Ref::SHEETS));
}

Workbook Workbooks::Add(const IVariant &templ)
{
    (void)templ;
    const Ref &r = ref("Workbooks::Add");
    auto book = r.with(Ref::BOOK);
    book->book = std::make_shared<Book>();
    // The application keeps the book too, so it is still written when the caller has dropped its
    // Workbook.
    r.app->books.push_back(book->book);
    return Workbook(book);
}

Application::Application()
    : COMObject(std::make_shared<Ref>(Ref{Ref::APP, std::make_shared<App>(), nullptr}))
{
}

namespace {

/// Writes `book` to a new file of the temporary directory and hands the
/// path to `opener` (or names it in the main log without one). Throws
/// IException kind 1 with the reason; no file is left then.
void handOver(Book &book, const Opener &opener, const char *function)
{
    // mkstemps replaces the X's inside path itself, so path then names the real file. Its second
    // argument, 5, is the length of ".xlsx".
    std::string path = temporaryDirectory() + "workbook-XXXXXX.xlsx";
    // mkstemps makes the file with mode 0600 under a name nobody else has.
    const int fd = ::mkstemps(path.data(), 5);
    if (fd < 0)
        throw IException(IEX_FILE, kFile, __LINE__, function,
                         "Workbook file could not be created in " + temporaryDirectory());
    ::close(fd);
    try {
        writeBook(book, path);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    // Set before the opener is called: if the opener throws, the book still counts as handed over
    // and the destructor writes no second file.
    book.handedOver = true;
    if (opener)
        opener(path);
    else
        sysLog(ILOG_INFO, "Workbook written: " + path);
}

Opener currentOpener()
{
    // Returns a copy, so the opener runs without the lock held and may itself call setOpener.
    std::lock_guard lock(g_openerMutex);
    return g_opener;
}

} // namespace

Application::~Application()
{
    const std::shared_ptr<App> app = m_ref->app;
    if (!app->visible)
        return;
    const Opener opener = currentOpener();
    for (const auto &book : app->books) {
        if (book->handedOver)
            continue;
        // An exception leaving a destructor would end the program, so each failure is logged and
        // the next book still gets its turn.
        try {
            handOver(*book, opener, "Application::~Application");
        } catch (const IException &e) {
            sysLog(ILOG_ERROR, e.formatAll());
        } catch (const std::exception &e) {
            sysLog(ILOG_ERROR, std::string("Workbook could not be opened: ") + e.what());
        } catch (...) {
            sysLog(ILOG_ERROR, "Workbook could not be opened");
        }
    }
}

void Application::Publish()
{
    const std::shared_ptr<App> app = ref("Application::Publish").app;
    if (!app->visible)
        return;
    const Opener opener = currentOpener();
    for (const auto &book : app->books) {
        // Unlike the destructor, this lets the exception out and stops at that book. A book whose
        // writing failed stays unmarked, so another Publish or the destructor tries it again.
        if (!book->handedOver)
            handOver(*book, opener, "Application::Publish");
    }
}

void Application::PutVisible(bool visible)
{
    ref("Application::PutVisible").app->visible = visible;
}

Workbooks Application::GetWorkbooks() const
{
    return Workbooks(ref("Application::GetWorkbooks").with(Ref::BOOKS));
}

} // namespace MSExcel
