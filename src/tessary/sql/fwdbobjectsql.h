// FwDBObjectSQL and its kinds: the items of the FROM list of an SQL
// statement: tables (a schema class or association), derived tables (a
// sub-select with an alias) and joins; their grammar, the look-ups by alias
// that binding uses and the making of field terms for a star.
//
// Grammar, keywords without regard to case; tokens are read through the
// FROM part's view (FwTokenizerPartSQL):
//   item   := atom (join atom ON condition)*          (joins to the left)
//   join   := JOIN | INNER JOIN | (LEFT | RIGHT | FULL) [OUTER] JOIN
//   atom   := qualified-name [alias]
//           | '(' SELECT statement ')' alias
//           | '(' item ')' [alias]                    (no alias for a join)
//   alias  := [AS] name
// The join kinds only steer the grammar; a join records its two items and
// its condition.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <string>
#include <vector>

class FwFieldTermSQL;
class FwLogExprSQL;
class FwQToken;
class FwSelStmtSQL;
class FwTokenizer;
class FwTokenizerPartSQL;
class FwTypeEx;
class IServiceCtx;

/// The kind of a FROM item; stored as a signed 32-bit value.
enum T_DBOBJECTSQL : int32_t {
    T_TABLE_DBOBJECTSQL = 0,     ///< FwDBTableSQL
    T_SUBSELECT_DBOBJECTSQL = 1, ///< FwDBSubSelectSQL
    T_JOIN_DBOBJECTSQL = 2,      ///< FwDBJoinSQL
};

/// An item of a FROM list. Abstract.
///
/// Errors are IException kind 2 (parse), source "src/tessary/fwdbobjectsql",
/// whose one argument is the tokenizer position (unsigned int) at the
/// failure. A failing parse deletes every item it built.
///
/// Items own their sub-items, statements and conditions; lists of field
/// terms only point. Not copyable. One thread at a time; join_keywords is
/// filled when the library loads and only read afterwards.
class TESSARY_EXPORT FwDBObjectSQL {
public:
    /// "INNER", "OUTER", "FULL", "LEFT", "RIGHT", "JOIN", "ON".
    static const std::vector<std::string> join_keywords;

    virtual ~FwDBObjectSQL();
    FwDBObjectSQL(const FwDBObjectSQL &) = delete;
    FwDBObjectSQL &operator=(const FwDBObjectSQL &) = delete;

    /// This item or an item inside it whose alias equals `alias` without
    /// regard to case: a table or derived table answers itself or null, a
    /// join its left item's answer, else its right item's.
    virtual FwDBObjectSQL *getDBObjectByAlias(const std::string &alias) = 0;
    /// Makes one new field term per field the item offers, with `qualifier`,
    /// and appends them to `fieldTerms` (the caller takes them over).
    virtual void createTermsForDBObject(std::vector<FwFieldTermSQL *> &fieldTerms,
                                        const std::string &qualifier) = 0;
    /// Binds `fieldTerm` by its name when the item (or an item inside it)
    /// has such a field, and adds 1 to `counter` per match.
    virtual void findAndRegisterTermsByAlias(FwFieldTermSQL *fieldTerm, int &counter) = 0;

    /// Reads one FROM item with the joins that follow it. Returns a new item
    /// owned by the caller (never null). Throws IException kind 2 "Keyword
    /// JOIN expected", "No valid DB object on the right side of JOIN found",
    /// "Keyword ON expected", "A logical expression was expected" and those
    /// of parseAtomDBObjectSQL; conditions and sub-selects raise theirs.
    static FwDBObjectSQL *parseDBObjectSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part);
    /// Reads one item without joins and its alias, and leaves in `token` the
    /// token read after them (empty at a delimiter, at the end or when the
    /// view met an end keyword). A name is looked up as a class, then as an
    /// association, by its qualified name in the service context's root
    /// package; the table's alias is then the name as written unless one
    /// follows. Throws IException kind 2 "A closing paretheses expected", "An
    /// alias after a derived table expected", "No alias after a join
    /// allowed", "Unknown class or association object" (also for a null
    /// service context) and those of parseDBObjectAlias.
    static FwDBObjectSQL *parseAtomDBObjectSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part,
                                               std::string &token);
    /// The alias that `token` (read after an item) starts: empty for a join
    /// keyword; for "AS" the tokenizer's next token. The alias is trimmed.
    /// Throws IException kind 2 "An alias expected" (nothing after AS),
    /// "Empty alias name" and "This alias format is reserved by framework: "
    /// + alias for '_', 'T' and two digits.
    static std::string parseDBObjectAlias(FwTokenizer &tokenizer, const std::string &token);
    /// True when `word` equals an entry of join_keywords without regard to
    /// case.
    static bool isJoinKeyword(const std::string &word);

    const std::string &alias() const { return m_alias; }
    void setAlias(const std::string &alias) { m_alias = alias; }
    T_DBOBJECTSQL fwType() const { return m_fwType; }

protected:
    explicit FwDBObjectSQL(T_DBOBJECTSQL fwType);

private:
    /// parseDBObjectSQL and parseAtomDBObjectSQL whose first qualified
    /// token, when `first` is not null, has already been read.
    static FwDBObjectSQL *parseDBObjectSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part,
                                           const FwQToken *first);
    static FwDBObjectSQL *parseAtomDBObjectSQL(IServiceCtx *serviceCtx, FwTokenizerPartSQL &part,
                                               std::string &token, const FwQToken *first);
    /// Reads the words of a join that `token` starts; false when it starts
    /// none. Throws "Keyword JOIN expected".
    static bool readJoin(FwTokenizer &tokenizer, const std::string &token);

    std::string m_alias;
    T_DBOBJECTSQL m_fwType;
};

/// A schema class or association named in the FROM list.
class TESSARY_EXPORT FwDBTableSQL : public FwDBObjectSQL {
public:
    /// A table over `typeEx` (a class or association, not owned; it must
    /// outlive the table) with an empty alias.
    explicit FwDBTableSQL(FwTypeEx *typeEx);
    ~FwDBTableSQL() override;

    FwDBObjectSQL *getDBObjectByAlias(const std::string &alias) override;
    /// Over a class: one field term per field of the class's full field list
    /// (inherited ones first), named after the field, aliased by the field's
    /// name, or for an inherited field by the owning class's name, "::" and
    /// the field's name; each is registered with the table. The terms are
    /// not bound. Over an association: nothing.
    void createTermsForDBObject(std::vector<FwFieldTermSQL *> &fieldTerms,
                                const std::string &qualifier) override;
    /// Over a class: the name is split at "::"; the part before the last
    /// name selects the class by cast (FwClass::getCastedClass), the last
    /// name is looked up there and in its ancestors without regard to case.
    /// Over an association: the whole name among its own fields. A match
    /// sets the term's field and registers it.
    void findAndRegisterTermsByAlias(FwFieldTermSQL *fieldTerm, int &counter) override;

    FwTypeEx *typeEx() const { return m_typeEx; }
    /// The field terms bound to or made for this table, in order; not owned.
    const std::vector<FwFieldTermSQL *> &registeredFieldTerms() const { return m_registeredFieldTerms; }
    /// Appends `fieldTerm` to the registered field terms.
    void registerFieldTermSQL(FwFieldTermSQL *fieldTerm);

private:
    FwTypeEx *m_typeEx;                                   // not owned
    std::vector<FwFieldTermSQL *> m_registeredFieldTerms; // not owned
};

/// A derived table: a sub-select with an alias.
class TESSARY_EXPORT FwDBSubSelectSQL : public FwDBObjectSQL {
public:
    /// Takes ownership of `selStmt`; empty alias.
    explicit FwDBSubSelectSQL(FwSelStmtSQL *selStmt);
    /// Deletes the statement.
    ~FwDBSubSelectSQL() override;

    FwDBObjectSQL *getDBObjectByAlias(const std::string &alias) override;
    /// One field term per select term of the statement, in order: named
    /// after the select term when it is a field term (else an empty name),
    /// with its alias and cache; each is registered with its select term.
    void createTermsForDBObject(std::vector<FwFieldTermSQL *> &fieldTerms,
                                const std::string &qualifier) override;
    /// Every select term whose alias equals the name without regard to case
    /// (one enclosing double quote at each end removed on both sides)
    /// registers the term and counts once. The term's field stays unset.
    void findAndRegisterTermsByAlias(FwFieldTermSQL *fieldTerm, int &counter) override;

    FwSelStmtSQL *selStmt() const { return m_selStmt; }

private:
    FwSelStmtSQL *m_selStmt; // owned
};

/// A join of two items under an ON condition. Has no alias.
class TESSARY_EXPORT FwDBJoinSQL : public FwDBObjectSQL {
public:
    /// Takes ownership of both items and the condition.
    FwDBJoinSQL(FwDBObjectSQL *left, FwDBObjectSQL *right, FwLogExprSQL *logExpr);
    /// Deletes both items and the condition.
    ~FwDBJoinSQL() override;

    FwDBObjectSQL *getDBObjectByAlias(const std::string &alias) override;
    /// The left item's terms, then the right item's.
    void createTermsForDBObject(std::vector<FwFieldTermSQL *> &fieldTerms,
                                const std::string &qualifier) override;
    /// The left item, then the right item.
    void findAndRegisterTermsByAlias(FwFieldTermSQL *fieldTerm, int &counter) override;

    FwDBObjectSQL *left() const { return m_left; }
    FwDBObjectSQL *right() const { return m_right; }
    FwLogExprSQL *logExpr() const { return m_logExpr; }
    /// Replace a part, taking ownership of the new one and deleting the one
    /// replaced (nothing happens when it is the same).
    void setLeft(FwDBObjectSQL *left);
    void setRight(FwDBObjectSQL *right);
    void setLogExpr(FwLogExprSQL *logExpr);

private:
    FwDBObjectSQL *m_left;    // owned
    FwDBObjectSQL *m_right;   // owned
    FwLogExprSQL *m_logExpr;  // owned, the ON condition
};
