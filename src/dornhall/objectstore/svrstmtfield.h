// SvrStmtField: one field of one stored type within one server call. It is
// the bind buffer of the field's column (the object row statements bind it
// into their INSERT, UPDATE and SELECT, the query engine defines it as a
// result column of its reads) and the statement set of the field's history
// table "TB_FIELD<id>".
//
// A history row says: object ID had this value from VALID_FROM to
// VALID_UNTIL, both ends included, at millisecond resolution. The rows of one
// object and field cover the object's validity without gaps or overlap; an
// interval ends 1 ms before the next one starts. The operations here are the
// building blocks; SvrStmtObject combines them into the rules of insert,
// update and validity change. A save touches a handful of history rows per
// object, so every statement is prepared once per call and reused.
#pragma once

#include "dornhall/objectstore/svrstmt.h"

#include "lathwey/lathwey.h"

#include "idatetime.h"

#include <cstdint>
#include <memory>
#include <string>

class DbStmt;
class FwAttrHistList;
class FwField;
class IByteBuffer;
class IVariantEx;
class Lathwey;
class SvrObject;

/// The value buffer and history statements of one field. Owner thread only;
/// owned by its SvrStmtObject and living as long as it.
///
/// Value storage by field type code (the value kinds of IVariant): 1 int16,
/// 2 int32, 3 int64, 4 float, 5 double, 6 bool (the database stores 'Y' or
/// 'N'; any other stored character reads as false), 7 one character, 8 the
/// UTF-8 form of one UTF-16 unit, 9 text, 10 date, 11 time, 12 date-time
/// (an invalid date, time or date-time is NULL), 13 a file info's column
/// text "signature;size;name" (a file info without name is the empty text,
/// not NULL), 14 a shared byte buffer, 17 uint32. Any other code (0, 15, 16
/// and above 17) stores NULL and reads as the empty value. Texts are held in
/// growable strings, so a value is never cut to the size of the type table.
class DORNHALL_EXPORT SvrStmtField : public SvrStmt {
public:
    /// The statements of `field` (not owned) for the operation `operation`
    /// (not owned; its connection is taken now). Prepares nothing yet.
    SvrStmtField(SvrObject &operation, FwField *field);
    ~SvrStmtField() override;

    /// Null indicator back to 0 (a value).
    void reset() override;

    FwField *field() const { return m_field; }
    /// The field's type code (IVariant kind).
    uint8_t typeCode() const { return m_type; }
    /// The storage size the field type table gives for the code.
    uint64_t bufferSize() const { return m_bufferSize; }
    /// "TB_FIELD" and the field id (a negative id as "_" and its magnitude).
    const std::string &tableName() const { return m_tableName; }

    /// What the caller sets before each statement call; the prepared
    /// statements read these members at every execute.
    void setObjectId(int64_t id) { m_objectId = id; }
    int64_t objectId() const { return m_objectId; }
    void setValidFrom(const IDateTime &from) { m_validFrom = from; }
    void setValidUntil(const IDateTime &until) { m_validUntil = until; }
    const IDateTime &validFrom() const { return m_validFrom; }
    const IDateTime &validUntil() const { return m_validUntil; }
    /// selectHistory reads the rows that ended before this point.
    void setHistoryBound(const IDateTime &bound) { m_historyBound = bound; }

    /// Converts `value` into the buffer and the null indicator (see the class
    /// comment); the empty value is NULL for every code. A value of another
    /// kind converts as IVariant's conversions do (a file field takes only a
    /// file value; anything else stores the empty text).
    void setValue(const IVariantEx &value);
    /// The buffer and indicator as a value of the field's kind: the empty
    /// value for NULL or a code this class does not store. A file field gives
    /// a new file info of the field with the stored name, size and signature
    /// and this statement's object id as owner (no name, size or signature
    /// for the empty text); a text that is not three parts split at ";" is
    /// taken whole as the file name.
    IVariantEx value() const;

    /// Binds the value buffer as parameter `pos` of `stmt`, or defines it as
    /// its result column `pos`. The binding stays valid while this object
    /// lives; every setValue and fetch goes through it.
    void bindParam(DbStmt &stmt, int pos);
    void defineColumn(DbStmt &stmt, int pos);
    /// The null indicator: -1 NULL, 0 a value.
    int16_t indicator() const { return m_indicator; }

    /// Writes the history row (value, validFrom, validUntil, object id).
    /// Throws the database's lathweyError (a row with the same start, for
    /// one).
    void insert();
    /// Removes the object's rows that ended before validFrom.
    void deleteBefore();
    /// Removes the object's rows that start after validUntil.
    void deleteAfter();
    /// The object's earliest row starts at validFrom. Throws IException kind
    /// 0 "No field history entries available" when the object has no row;
    /// nothing is changed then.
    void updateLeft();
    /// The object's latest row ends at validUntil; throws as updateLeft.
    void updateRight();
    /// As updateRight, but an object without rows is no failure: false then,
    /// and nothing is changed.
    bool updateRightIfAny();
    /// Appends to `list` one entry per row of the object that ended before
    /// the history bound, newest first. The buffer, validFrom and validUntil
    /// hold the last row read afterwards.
    void selectHistory(FwAttrHistList &list);

    /// The SQL texts of the statements above, for the tests of their form.
    std::string insertText() const;
    std::string deleteBeforeText() const;
    std::string deleteAfterText() const;
    std::string selectHistoryText() const;

private:
    /// Binding of the buffer: lathwey type code, size and address.
    int bindType() const;
    int bindSize() const;
    void *bindBuffer();
    void bindEnd(DbStmt &stmt, int pos, bool isParam);
    /// Runs the MIN or MAX query and then the matching UPDATE moving that
    /// edge to `*target`. Without rows: false, or with `function` (the
    /// caller's name) IException kind 0.
    bool moveEdge(DbStmtPtr &query, DbStmtPtr &update, const char *minMax, const char *column,
                  IDateTime *target, const char *function);

    SvrObject &m_operation;   // not owned; the call this set belongs to
    Lathwey *m_db;            // not owned; the operation's connection
    std::string m_tableName;  // "TB_FIELD<id>"
    FwField *m_field;         // not owned
    uint8_t m_type;           // field type code
    uint64_t m_bufferSize;    // size of the field type table for m_type
    int64_t m_objectId = 0;   // ID parameter of every statement
    IDateTime m_validFrom;    // start of the row to write, or the bound to trim to
    IDateTime m_validUntil;   // end of the row to write, or the bound to trim to
    IDateTime m_edge;         // earliest start or latest end found by updateLeft/updateRight
    int16_t m_edgeIndicator = 0; // -1 when the object has no history row
    IDateTime m_historyBound; // selectHistory reads rows that ended before it

    // The value buffer: one member per storage form; m_type says which is used.
    union {
        int16_t i16;
        int32_t i32;
        int64_t i64;
        uint32_t u32;
        float f32;
        double f64;
        bool flag;
        char ch;
    } m_scalar{};
    std::string m_text;                   // codes 8, 9 and 13
    IDate m_date;                         // code 10
    ITime m_time;                         // code 11
    IDateTime m_dateTime;                 // code 12
    std::shared_ptr<IByteBuffer> m_bytes; // code 14
    int16_t m_indicator = 0;              // -1 NULL, 0 value

    DbStmtPtr m_insert;        // INSERT of one history row
    DbStmtPtr m_deleteBefore;  // DELETE of rows ended before validFrom
    DbStmtPtr m_moveStart;     // UPDATE of the earliest row's start
    DbStmtPtr m_deleteAfter;   // DELETE of rows starting after validUntil
    DbStmtPtr m_moveEnd;       // UPDATE of the latest row's end
    DbStmtPtr m_selectHistory; // history read, newest first
    DbStmtPtr m_minStart;      // SELECT MIN(VALID_FROM)
    DbStmtPtr m_maxEnd;        // SELECT MAX(VALID_UNTIL)
};
