/*
 * Keeps the history of one field in a table of its own, a row per period of validity, and carries
 * values between IVariantEx and the database. setValue() fills the buffer that suits the field's
 * type and value() reads it back, with m_indicator marking NULL both ways. The SQL methods create
 * their statement on first use and bind it to members, so the object id, the bounds and the value
 * must be set before a call, and later runs use what the members then hold. The statements share
 * these buffers, and selectHistory() overwrites them.
 */
#include "dornhall/objectstore/svrstmtfield.h"

#include "dornhall/objectstore/svrobject.h"

#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/schema/fwfield.h"

#include "lathwey/sqlnames.h"

#include "cmcsvalidate.h"
#include "ibytebuffer.h"
#include "iexception.h"

#include <charconv>
#include <string_view>

namespace {

const char *const sourceFile = "src/dornhall/svrstmtfield";

/// The first character of UTF-8 `text`: its whole sequence (up to four
/// bytes), or the first byte alone when that starts no valid sequence.
std::string firstCharacter(const std::string &text)
{
    if (text.empty())
        return text;
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC2 && lead < 0xE0)
        length = 2;
    // A sequence cut off by the end of the text falls back to its first byte, so the loop below
    // never reads past the end.
    if (length > text.size())
        return text.substr(0, 1);
    // Continuation bytes have the form 10xxxxxx. For C3 A9 the length is 2, A9 passes the test and
    // both bytes are returned; for C3 41 only C3 is.
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return text.substr(0, 1);
    return text.substr(0, length);
}

/// The file column text of `info`: "signature;size;name", or the empty
/// text for a file info without name.
std::string fileColumnText(const FwFileInfo *info)
{
    // The null test also covers a file info of another class, for which the dynamic_cast in
    // setValue() yields null.
    if (!info || info->fileName().empty())
        return std::string();
    return info->signature() + ";" + std::to_string(info->fileSize()) + ";" + info->fileName();
}

// Yields 0 unless the whole text is a decimal number that fits: "12" gives 12, while "12x", the
// empty text and an overflowing number give 0.
uint64_t parseSize(std::string_view text)
{
    uint64_t size = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), size);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() ? size : 0;
}

/// True for the codes that have a buffer of their own here.
bool storedCode(uint8_t type)
{
    // IV_UINT is tested apart because the range ends at IV_BYTEBUFFER.
    return (type >= IV_SHORT && type <= IV_BYTEBUFFER) || type == IV_UINT;
}

} // namespace

SvrStmtField::SvrStmtField(SvrObject &operation, FwField *field)
    : m_operation(operation), m_db(operation.db()), m_tableName(dbObjectName(field->id(), "TB_FIELD")),
      m_field(field), m_type(field->type()), m_bufferSize(0)
{
    // m_bufferSize stays 0 when there is no validation table or no entry for the type. Binding
    // does not depend on it, as bindSize() gives the sizes there.
    const CmCSValidate *validate = CmCSValidate::instance(1);
    if (validate && m_type <= IV_UINT)
        if (const CmTypeStruct *entry = validate->typeStructByType(m_type))
            m_bufferSize = entry->size;
}

SvrStmtField::~SvrStmtField() = default;

void SvrStmtField::reset()
{
    // Only the NULL mark is cleared. The buffers keep their contents until the next setValue() or
    // fetch.
    m_indicator = 0;
}

void SvrStmtField::setValue(const IVariantEx &value)
{
    // A field without value stays without one: NULL reads back as the empty
    // value, where 0, false or the empty text would not.
    m_indicator = value.isEmpty() ? -1 : 0;
    // The buffer still holds the previous value here, so m_indicator must be looked at before any
    // buffer is read.
    if (m_indicator == -1)
        return;
    switch (m_type) {
    case IV_SHORT:
        m_scalar.i16 = value.toShort();
        break;
    case IV_INT:
        m_scalar.i32 = value.toInt();
        break;
    case IV_INT64:
        m_scalar.i64 = value.toInt64();
        break;
    case IV_FLOAT:
        m_scalar.f32 = value.toFloat();
        break;
    case IV_DOUBLE:
        m_scalar.f64 = value.toDouble();
        break;
    case IV_BOOL:
        m_scalar.ch = value.toBool() ? 'Y' : 'N';
        break;
    case IV_CHAR:
        m_scalar.ch = value.toChar();
        break;
    case IV_CHARSTR:
        m_text = firstCharacter(value.toString());
        break;
    case IV_STRING:
        m_text = value.toString();
        break;
    case IV_DATE:
        m_date = value.toDate();
        // An invalid date is stored as NULL, as are an invalid time and date-time below, and reads
        // back as the empty value.
        if (!m_date.isValid())
            m_indicator = -1;
        break;
    case IV_TIME:
        m_time = value.toTime();
        if (!m_time.isValid())
            m_indicator = -1;
        break;
    case IV_DATETIME:
        m_dateTime = value.toDateTime();
        if (!m_dateTime.isValid())
            m_indicator = -1;
        break;
    case IV_FILEINFO:
        // A file info without name gives the empty text, not NULL, so value() returns a file info
        // without name rather than the empty value.
        m_text = fileColumnText(dynamic_cast<const FwFileInfo *>(value.toFileInfo().get()));
        break;
    case IV_BYTEBUFFER:
        m_bytes = value.toByteBuffer();
        if (!m_bytes)
            m_indicator = -1;
        break;
    case IV_UINT:
        m_scalar.u32 = value.toUInt();
        break;
    default:
        // A type without a buffer is written as NULL, which matches value() returning the empty
        // value for it.
        m_indicator = -1;
        break;
    }
}

IVariantEx SvrStmtField::value() const
{
    if (m_indicator == -1 || !storedCode(m_type))
        return IVariantEx();
    switch (m_type) {
    case IV_SHORT:
        return IVariantEx(static_cast<short>(m_scalar.i16));
    case IV_INT:
        return IVariantEx(static_cast<int>(m_scalar.i32));
    case IV_INT64:
        return IVariantEx(static_cast<long long>(m_scalar.i64));
    case IV_FLOAT:
        return IVariantEx(m_scalar.f32);
    case IV_DOUBLE:
        return IVariantEx(m_scalar.f64);
    case IV_BOOL:
        // Any character other than 'Y' reads as false.
        return IVariantEx(m_scalar.ch == 'Y');
    case IV_CHAR:
        return IVariantEx(m_scalar.ch);
    case IV_CHARSTR:
        return IVariantEx(IVariant::charString(firstCharacter(m_text)));
    case IV_STRING:
        return IVariantEx(m_text);
    case IV_DATE:
        return IVariantEx(m_date);
    case IV_TIME:
        return IVariantEx(m_time);
    case IV_DATETIME:
        return IVariantEx(m_dateTime);
    case IV_FILEINFO: {
        auto info = std::make_shared<FwFileInfo>(m_field, std::string(), std::string());
        if (!m_text.empty()) {
            // "signature;size;name" (the name may hold ';'); a text of fewer
            // parts names the file up to its first ';'. Every file column of
            // every row read comes here, so the parts are taken in place.
            const std::string_view text(m_text);
            const size_t first = text.find(';');
            // With "ab;12;x;y.txt", first is 2 and second is 5: the signature is "ab", the size 12
            // and the name "x;y.txt". With "a.txt;5" there is no second ';', so the name is
            // "a.txt" and signature and size are not set.
            const size_t second = first == std::string_view::npos ? first : text.find(';', first + 1);
            if (second != std::string_view::npos) {
                info->setSignature(std::string(text.substr(0, first)));
                info->setFileSize(parseSize(text.substr(first + 1, second - first - 1)));
                info->setFileName(std::string(text.substr(second + 1)));
            } else {
                info->setFileName(std::string(text.substr(0, first)));
            }
            // The id comes from the m_objectId buffer, so it must already belong to the row whose
            // value is read.
            info->setObjCoreId(m_objectId);
        }
        return IVariantEx(std::shared_ptr<IFileInfo>(std::move(info)));
    }
    case IV_BYTEBUFFER:
        return IVariantEx(m_bytes);
    default: // IV_UINT
        return IVariantEx(static_cast<unsigned int>(m_scalar.u32));
    }
}

int SvrStmtField::bindType() const
{
    if (m_type == IV_BOOL)
        return IV_CHAR; // stored as the character 'Y' or 'N', compared exactly
    // Types without a buffer are bound as a string, in line with bindBuffer(), which gives them
    // m_text. bindType(), bindSize() and bindBuffer() must agree for each type.
    return storedCode(m_type) ? static_cast<int>(m_type) : static_cast<int>(IV_STRING);
}

int SvrStmtField::bindSize() const
{
    switch (m_type) {
    case IV_SHORT:
        return 2;
    case IV_INT:
    case IV_FLOAT:
    case IV_UINT:
        return 4;
    case IV_INT64:
    case IV_DOUBLE:
        return 8;
    case IV_BOOL:
    case IV_CHAR:
        return 1;
    default:
        return 0; // growable string, date, time, date-time, byte buffer
    }
}

void *SvrStmtField::bindBuffer()
{
    switch (m_type) {
    case IV_SHORT:
    case IV_INT:
    case IV_INT64:
    case IV_FLOAT:
    case IV_DOUBLE:
    case IV_BOOL:
    case IV_CHAR:
    case IV_UINT:
        // The scalar types share this address; bindType() and bindSize() tell the statement how to
        // read it.
        return &m_scalar;
    case IV_DATE:
        return &m_date;
    case IV_TIME:
        return &m_time;
    case IV_DATETIME:
        return &m_dateTime;
    case IV_BYTEBUFFER:
        return &m_bytes;
    default:
        return &m_text;
    }
}

void SvrStmtField::bindEnd(DbStmt &stmt, int pos, bool isParam)
{
    // The statement is given addresses, not values, so this object must stay in place while its
    // statements are in use.
    if (isParam)
        stmt.bindParam(bindBuffer(), bindType(), bindSize(), pos, &m_indicator);
    else
        stmt.defineColumn(bindBuffer(), bindType(), bindSize(), pos, &m_indicator);
}

void SvrStmtField::bindParam(DbStmt &stmt, int pos)
{
    bindEnd(stmt, pos, true);
}

void SvrStmtField::defineColumn(DbStmt &stmt, int pos)
{
    bindEnd(stmt, pos, false);
}

std::string SvrStmtField::insertText() const
{
    // No columns are named, so the order counts: value, VALID_FROM, VALID_UNTIL, ID, as insert()
    // binds them.
    return "INSERT INTO " + m_tableName + " VALUES (:1, :2, :3, :4)";
}

std::string SvrStmtField::deleteBeforeText() const
{
    // The comparison is strict: an entry that ends exactly at the bound stays.
    return "DELETE FROM " + m_tableName + " WHERE ID = :1 AND VALID_UNTIL < :2 ";
}

std::string SvrStmtField::deleteAfterText() const
{
    return "DELETE FROM " + m_tableName + " WHERE ID = :1 AND VALID_FROM > :2 ";
}

std::string SvrStmtField::selectHistoryText() const
{
    return "SELECT " + dbObjectName(m_field->id(), "FIELD") + ", VALID_FROM, VALID_UNTIL, ID FROM " + m_tableName +
           " WHERE ID = :1 AND VALID_UNTIL < :2 ORDER BY VALID_FROM DESC";
}

void SvrStmtField::insert()
{
    if (!m_insert) {
        m_insert.reset(m_db->createStmt(insertText().c_str()));
        bindParam(*m_insert, 1);
        m_insert->bindParam(&m_validFrom, IV_DATETIME, 0, 2, nullptr);
        m_insert->bindParam(&m_validUntil, IV_DATETIME, 0, 3, nullptr);
        m_insert->bindParam(&m_objectId, IV_INT64, 8, 4, nullptr);
    }
    m_insert->execute();
}

void SvrStmtField::deleteBefore()
{
    if (!m_deleteBefore) {
        m_deleteBefore.reset(m_db->createStmt(deleteBeforeText().c_str()));
        m_deleteBefore->bindParam(&m_objectId, IV_INT64, 8, 1, nullptr);
        // The bound is the start of the current period, so entries that ended before it go.
        m_deleteBefore->bindParam(&m_validFrom, IV_DATETIME, 0, 2, nullptr);
    }
    m_deleteBefore->execute();
}

void SvrStmtField::deleteAfter()
{
    if (!m_deleteAfter) {
        m_deleteAfter.reset(m_db->createStmt(deleteAfterText().c_str()));
        m_deleteAfter->bindParam(&m_objectId, IV_INT64, 8, 1, nullptr);
        // The mirror of deleteBefore(): entries that start later than the end of the current
        // period go, and one starting exactly there stays.
        m_deleteAfter->bindParam(&m_validUntil, IV_DATETIME, 0, 2, nullptr);
    }
    m_deleteAfter->execute();
}

// Moves the outermost bound of the object's history to *target. With VALID_FROM at 08:00 and 12:00
// and a target of 07:00, MIN finds 08:00, and the update changes that entry to 07:00 and leaves
// the other. Column and target are fixed when the statements are created, so a query and update
// pair must always be passed with the same ones.
bool SvrStmtField::moveEdge(DbStmtPtr &query, DbStmtPtr &update, const char *minMax, const char *column,
                            IDateTime *target, const char *function)
{
    if (!query) {
        query.reset(m_db->createStmt(
            (std::string("SELECT ") + minMax + "(" + column + ") FROM " + m_tableName + " WHERE ID = :1").c_str()));
        query->defineColumn(&m_edge, IV_DATETIME, 0, 1, &m_edgeIndicator);
        query->bindParam(&m_objectId, IV_INT64, 8, 1, nullptr);
    }
    if (!update) {
        update.reset(m_db->createStmt((std::string("UPDATE ") + m_tableName + " SET " + column + " = :1 WHERE ID = :2 AND " +
                                       column + " = :3 ")
                                          .c_str()));
        update->bindParam(target, IV_DATETIME, 0, 1, nullptr);
        update->bindParam(&m_objectId, IV_INT64, 8, 2, nullptr);
        // The edge just fetched into m_edge selects the row to change, so the query has to run
        // before the update.
        update->bindParam(&m_edge, IV_DATETIME, 0, 3, nullptr);
    }
    m_edgeIndicator = 0;
    query->execute();
    // MIN and MAX return one row even when no entry matches, with NULL in it, so the indicator is
    // what tells an object without history.
    const bool found = query->fetch() && m_edgeIndicator != -1;
    while (query->fetch()) {
    }
    if (!found) {
        // A caller that passes its name requires an entry to exist; one that passes null gets
        // false instead.
        if (function)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, function, "No field history entries available");
        return false;
    }
    update->execute();
    return true;
}

void SvrStmtField::updateLeft()
{
    moveEdge(m_minStart, m_moveStart, "MIN", "VALID_FROM", &m_validFrom, "SvrStmtField::updateLeft");
}

void SvrStmtField::updateRight()
{
    moveEdge(m_maxEnd, m_moveEnd, "MAX", "VALID_UNTIL", &m_validUntil, "SvrStmtField::updateRight");
}

bool SvrStmtField::updateRightIfAny()
{
    // Shares its statements with updateRight(), which is possible because column and target are
    // the same.
    return moveEdge(m_maxEnd, m_moveEnd, "MAX", "VALID_UNTIL", &m_validUntil, nullptr);
}

void SvrStmtField::selectHistory(FwAttrHistList &list)
{
    if (!m_selectHistory) {
        m_selectHistory.reset(m_db->createStmt(selectHistoryText().c_str()));
        defineColumn(*m_selectHistory, 1);
        m_selectHistory->defineColumn(&m_validFrom, IV_DATETIME, 0, 2, nullptr);
        m_selectHistory->defineColumn(&m_validUntil, IV_DATETIME, 0, 3, nullptr);
        m_selectHistory->defineColumn(&m_objectId, IV_INT64, 8, 4, nullptr);
        m_selectHistory->bindParam(&m_objectId, IV_INT64, 8, 1, nullptr);
        // The bound has a member of its own because each fetch overwrites m_validUntil.
        m_selectHistory->bindParam(&m_historyBound, IV_DATETIME, 0, 2, nullptr);
    }
    m_selectHistory->execute();
    // Cleared before each fetch, so that a NULL in one row does not carry over to the next.
    m_indicator = 0;
    while (m_selectHistory->fetch()) {
        // Entries are added newest first, following the descending VALID_FROM. Afterwards the
        // value and validity buffers hold fetched data, so set them again before a write.
        list.addDataHist(new FwAttrHist(m_validFrom, m_validUntil, value()));
        m_indicator = 0;
    }
}
