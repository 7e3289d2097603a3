// msexcel.h: spreadsheet export with the call shape of Excel's automation
// objects, written as an .xlsx file (over libxlsxwriter).
//
// A caller drives the wrappers as it would drive a running Excel: an
// application, its workbooks, a workbook's worksheets, the cells of a
// worksheet, one cell, its font, the columns. The wrappers keep the cells in
// memory; Publish (or, for what it did not write, the destruction of the
// application wrapper) writes each workbook of a visible application to a
// new file of its own in the temporary directory and hands it to the
// installed opener, which shows it to the person
// (the widget kit installs one that opens it with the desktop's program).
// The expected workload is one exported table: some thousand rows of a few
// dozen columns, one call per cell.
//
// Values are always written as values, never as formulas: a cell with the
// number format "@" holds its text as a string; another cell holds a number
// when its whole text is a plain decimal ("-12", "12.5"), else a string.
//
// Owner thread only: the wrappers of one application are used from one
// thread. setOpener is thread-safe.
#pragma once

#include "common_export.h"
#include "ivariant.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace MSExcel {

/// Receives the path of a written workbook file (mode 0600, in the temporary
/// directory). The file is the opener's to keep or remove.
using Opener = std::function<void(const std::string &path)>;

/// Installs `opener` for every later application wrapper and returns the one
/// installed before. Without an opener (the default, or an empty function)
/// the written file stays where it is and its path goes to the main log.
COMMON_EXPORT Opener setOpener(Opener opener);

/// Base of the wrappers: a reference to one object of the export (the
/// application, a workbook, a worksheet, a range of cells, a font). Copying
/// and assignment make a wrapper refer to the other's object; a wrapper made
/// from a null pointer refers to nothing, and every call on it throws
/// IException kind 0.
class COMMON_EXPORT COMObject {
public:
    struct Ref; // the object referred to; defined in msexcel.cpp

    COMObject();
    /// A wrapper of the object `ref`; how the wrappers hand out one another
    /// (callers outside cannot make a Ref).
    explicit COMObject(std::shared_ptr<Ref> ref);
    COMObject(const COMObject &other);
    COMObject &operator=(const COMObject &other);
    virtual ~COMObject();

    /// True when the wrapper refers to nothing.
    bool isNull() const { return !m_ref; }

protected:
    /// The object referred to; throws IException kind 0 naming `function`
    /// when there is none.
    Ref &ref(const char *function) const;

    std::shared_ptr<Ref> m_ref;
};

/// The font of a range.
class COMMON_EXPORT Font : public COMObject {
public:
    using COMObject::COMObject;
    /// Makes every cell of the range bold (true) or regular.
    void PutBold(bool bold);
};

/// A range of cells: the whole sheet (Worksheet::GetCells), one cell
/// (GetItem), or whole columns (Worksheet::GetColumns, GetEntireColumn).
class COMMON_EXPORT Range : public COMObject {
public:
    /// A range that refers to nothing; assign another range to it.
    explicit Range(std::nullptr_t = nullptr) {}
    using COMObject::COMObject;

    /// The cell at `row` and `column`, both counted from 1, relative to the
    /// range's first cell. Throws IException kind 5 when the cell lies outside
    /// a sheet (1..1048576 rows, 1..16384 columns).
    Range GetItem(int row, int column) const;
    Font GetFont() const;
    /// Sets the text of the cell (of a one-cell range). It is written as a
    /// value, never as a formula (see the file comment).
    void PutFormulaR1C1(const std::string &text);
    /// Sets the number format of the cell; "@" makes it a text cell, other
    /// formats are kept and written as given.
    void PutNumberFormat(const std::string &format);
    /// The whole columns of the range.
    Range GetEntireColumn() const;
    /// Gives each column of the range the width of its longest text (in
    /// characters, plus one); columns without text keep the default width.
    void AutoFit();
};

/// One worksheet of a workbook.
class COMMON_EXPORT Worksheet : public COMObject {
public:
    using COMObject::COMObject;
    Range GetCells() const;
    Range GetColumns() const;
};

/// The worksheets of a workbook; a new workbook has one.
class COMMON_EXPORT Worksheets : public COMObject {
public:
    using COMObject::COMObject;
    /// The worksheet `index`, counted from 1. Throws IException kind 5 for
    /// an index that names no worksheet.
    Worksheet GetItem(int16_t index) const;
};

/// One workbook: one file when the application wrapper is destroyed.
class COMMON_EXPORT Workbook : public COMObject {
public:
    using COMObject::COMObject;
    Worksheets GetWorksheets() const;
};

/// The workbooks of an application.
class COMMON_EXPORT Workbooks : public COMObject {
public:
    using COMObject::COMObject;
    /// A new, empty workbook; `templ` is ignored (an empty value asks for a
    /// plain workbook).
    Workbook Add(const IVariant &templ);
};

/// The application: owner of the workbooks. Its destruction writes the
/// workbooks of a visible application and hands each file to the opener;
/// a failure there goes to the main log (a destructor does not throw).
/// Workbooks of an application never made visible are dropped unwritten.
class COMMON_EXPORT Application : public COMObject {
public:
    Application();
    ~Application() override;
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    void PutVisible(bool visible);
    Workbooks GetWorkbooks() const;
    /// Writes every workbook of a visible application that is not written
    /// yet and hands it to the opener now, so that the caller learns of a
    /// failure. Throws IException kind 1 with the reason at the first
    /// workbook that cannot be written (no file is left for it); the
    /// destructor tries the unwritten ones again and only logs. An invisible
    /// application writes nothing.
    void Publish();
};

} // namespace MSExcel
