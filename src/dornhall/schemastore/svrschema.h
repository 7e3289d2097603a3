// SvrSchema: the schema store of one server call. It loads a service's schema
// from the meta tables into a package tree at start-up, applies schema change
// records (packages, classes, associations, generalizations, fields) to the
// meta tables and, as DDL, to the per-type object tables, type views, named
// views and field history tables, and proves before a structural change that
// the database user may change the schema.
//
// Storage of the objects of a type T (id n, negative ids written "_" and the
// magnitude):
//   TB_OBJECTn        one row per object of T or a descendant: ID and one
//                     value column FIELDf per own field f without history
//   TB_FIELDf         history of field f: value, VALID_FROM, VALID_UNTIL, ID
//   VI_OBJECTn        the type view: the tables of T's generalization chain
//                     joined on ID, with every history table of the chain
//   <T's name>        the named view: the same rows under the schema's names
// The built-in classes -1 to -4 have their tables and views from SvrInitDb.
//
// The texts of these statements are free functions below, so that the DDL of
// every database kind can be produced without such a database.
//
// The same store keeps the roles (users, groups and their links) and the
// scheduled tasks of a service (svrrole.cpp): it loads them at start-up and
// writes their change records.
#pragma once

#include "dornhall/dornhall_export.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

class FwAssociation;
class FwField;
class FwGeneralization;
class FwPackage;
class FwRoleContext;
class FwSchema;
class FwSyncEntry;
class FwSyncEntries;
class FwTaskScheduler;
class FwTypeEx;
class FwUser;
class ITypeEx;
class Lathwey;
class SvrServiceDb;

/// The schema store of one call. One thread; not shared. Takes no locks: the
/// id sequences are guarded by the service database.
///
/// Failures are IException: kind 3 with an empty message, the member's name
/// and the database's error attached for a failed statement; kind 0 for a
/// reference that names no element. Statements run before a failure are not
/// undone here: the caller rolls its transaction back and drops its tree.
class DORNHALL_EXPORT SvrSchema {
public:
    /// A store over `db` (its statements), `serviceDb` (id sequences, files
    /// directory and service context) and `rootPackage` (the tree the saves
    /// keep in step with the database; during a schema save a copy of the
    /// service's tree). None is owned. `user` is the calling session's user,
    /// null at start-up.
    SvrSchema(SvrServiceDb *serviceDb, Lathwey *db, FwPackage *rootPackage, FwUser *user = nullptr);
    ~SvrSchema();
    SvrSchema(const SvrSchema &) = delete;
    SvrSchema &operator=(const SvrSchema &) = delete;

    // --- Schema load ---------------------------------------------------------

    /// Builds the stored schema under `rootPackage` (the container, id -1):
    /// packages, classes, associations (an association whose end 0 is an
    /// association is built after that one), generalizations and fields, then
    /// prepares the tree. Throws the row classes' IException before any
    /// element is made, and IException kind 0 for a row that names an id no
    /// element has (elements built before stay in the tree).
    void loadSchema(FwPackage *rootPackage);

    // --- Applying change records -----------------------------------------------

    /// Apply one change record of a package (kind 0), class (2), field (3),
    /// association (4) or generalization (5): the meta-table row, the DDL and
    /// the tree. A new element gets its stored id and type id written into the
    /// entry's new element, and every reference the entry makes is resolved
    /// and written back. Actions other than 'N', 'U' and 'D' change nothing.
    /// savePackage and saveField let exceptions pass; the other three wrap
    /// every IException into kind 3 with their own name.
    void savePackage(FwSyncEntry *syncEntry);
    void saveClass(FwSyncEntry *syncEntry);
    void saveField(FwSyncEntry *syncEntry);
    void saveAssociation(FwSyncEntry *syncEntry);
    void saveGeneralization(FwSyncEntry *syncEntry);
    /// Refuses a change list before anything is written: IException kind 0
    /// naming `function` and the entry's position when an entry's kind is
    /// not among `kinds` (empty: any kind), its action is not 'N', 'U', 'D'
    /// or 'M', it lacks an element its action needs ('N' the new one, 'D'
    /// the old one, 'U' and 'M' both), or an element is not of the entry's
    /// kind (abstract and unknown kinds never are).
    static void checkEntryShapes(const FwSyncEntries &entries, std::initializer_list<int> kinds,
                                 const char *function);
    /// Checks a schema change list that passed checkEntryShapes against the
    /// tree and the stored objects before the first statement that changes
    /// the database, and throws what the saves would throw half way: a
    /// reference that names no element of the tree, a temporary id no
    /// earlier entry makes, a changed or deleted stored element the tree
    /// lacks, a generalization deleted while its sub type has objects, an
    /// association whose stored links break its lowered maxima, a field whose
    /// type or size changes. Runs only queries.
    void checkSchemaEntries(const FwSyncEntries &entries);
    /// True when the stored links of `association` (its id names the type
    /// view) keep its maxima: no two links share an end object beyond a
    /// maximum, overlapping in time when the association keeps history.
    bool chkConstrAssoc(const FwAssociation *association);

    /// Fill the history table of the entry's new field from its owner's
    /// objects (one row per object over its validity; NULL values when
    /// `emptyValues`), or the value column from the latest history row.
    void fillFieldToHistory(const FwSyncEntry *syncEntry, bool emptyValues);
    void fillFieldFromHistory(const FwSyncEntry *syncEntry);

    // --- Per-type DDL -------------------------------------------------------------

    void addField(const FwField *field);
    void addFieldWithHistory(const FwField *field);
    /// Drops the value column of the entry's old field.
    void dropField(const FwSyncEntry *syncEntry);
    void dropFieldWithHistory(const FwField *field);
    void createTypeExView(const FwTypeEx *type);
    /// Walk the type with `typeId` (an element id) and its descendants,
    /// breadth first, and create or drop each type view; stop at the first
    /// failure.
    void createTypeExViews(int typeId);
    void dropTypeExViews(int typeId);
    /// Create or drop the named view of a type. Only names made of
    /// [A-Za-z_][A-Za-z0-9_]* get one (others are logged and skipped); a
    /// failure is tolerated and leaves the caller's transaction usable.
    void createNamedView(const FwTypeEx *type);
    void createNamedViews(int typeId);
    void dropNamedView(const FwTypeEx *type);
    void dropNamedViews(int typeId);
    /// True when the object table of `type` holds a row.
    bool typeExHasEntries(const FwTypeEx *type);

    // --- Training DDL -------------------------------------------------------------

    /// Creates and drops a probe table and view. Throws IException kind 3
    /// "It seems like the db user doesn't have permissions to change DB
    /// schema." with the database's error attached when either cannot be
    /// created; the clean-up is tried in every case and its failures are
    /// swallowed.
    void doDbTrainingDDL();

    // --- Roles ---------------------------------------------------------------------

    /// Fills the empty `roleContext` of the service from the tables: groups
    /// (under the container when they have no owner), users, memberships and
    /// group-group links, each user and group with its permission scopes
    /// (type 'P'). Nothing is prepared. Throws the row classes' IException,
    /// and IException kind 0 for a row that names an id no group or user
    /// has.
    void loadRoles(FwRoleContext *roleContext);
    /// Write one change record of a group (kind 7), user (8), membership (9)
    /// or group-group link (10). 'N' takes an id of sequence 8 (users and
    /// groups), 9 or 10, records it in the role id map under the element's
    /// temporary id and writes it into the entry's new element; the roles a
    /// new row refers to are resolved to stored ids (a temporary id through
    /// the map, a stored one through the service's role context) and written
    /// back into the entry. 'U' rewrites a group's or user's row (a user
    /// whose new digest is empty keeps the stored digest and salt); links
    /// are never changed in place. 'D' deletes the row. Other actions change
    /// nothing. Throws IException kind 0 "User Group with type id <n> was not
    /// found" for a referenced role that is not found, and kind 8 (empty
    /// message; arguments 0, 0, the role, the reason) for deleting the
    /// administrator user 1 or the administrator group 2. Nothing commits;
    /// the live role context is the caller's to update.
    void saveGroup(FwSyncEntry *syncEntry);
    void saveUser(FwSyncEntry *syncEntry);
    void saveGroupUser(FwSyncEntry *syncEntry);
    void saveGroupGroup(FwSyncEntry *syncEntry);
    /// Replaces the permission scopes of every user and every group below
    /// the container by the stored ones; the container itself keeps none.
    void reloadRoleScopes(FwRoleContext *roleContext);
    /// Temporary to stored ids of the roles and links made by this store.
    const std::map<int, int> &roleIdMap() const { return m_roleIds; }

    // --- Scheduled tasks ------------------------------------------------------------

    /// Appends every stored task to `tasks`, each running as the user of the
    /// service's role context with the stored user id. Throws the row
    /// class's IException and, for a stored cron string that does not
    /// compile, CmCron's IException kind 0.
    void loadSchedTasks(FwTaskScheduler *tasks);
    /// Write one change record of a scheduled task (kind 11): 'N' takes an
    /// id of sequence 11 (recorded in the task id map and written into the
    /// entry), 'U' rewrites the row, 'D' deletes it. A new or changed task
    /// must run as a user, name its library by a plain name
    /// ([A-Za-z0-9_]+) and carry a cron string that is empty or compiles;
    /// otherwise IException kind 0 and nothing is written.
    void saveSchedTask(FwSyncEntry *syncEntry);
    /// Temporary to stored ids of the tasks made by this store.
    const std::map<int, int> &taskIdMap() const { return m_taskIds; }

    /// The package tree the store works on.
    FwPackage *rootPackage() const { return m_rootPackage; }

private:
    int32_t nextId(int sequence);
    /// The stored id of a referenced package or type (see the save members).
    int resolvePackage(FwPackage *reference, const char *function);
    int resolveTypeEx(ITypeEx *reference, bool classOnly, const char *function);
    /// Runs a DDL statement; failures become kind 3 with `function`.
    void execDDL(const std::string &sql, const char *function);
    /// Applies a 'U' entry of a class or association to the tree; a renamed
    /// type's named view goes under the old name and comes under the new one.
    void syncChangedType(FwSyncEntry *syncEntry);
    /// The refusals that checkSchemaEntries and the saves share.
    void refuseSubTypeWithEntries(const FwGeneralization *generalization, const char *function);
    static void refuseFieldTypeChange(const FwField *old, const FwField *changed, const char *function);
    void dropViews(int typeId);
    void buildViews(int typeId);
    template <class F>
    void walkTypes(int typeId, F &&operation);
    /// The stored id of a role an entry refers to (see saveGroup), written
    /// into `reference`.
    int resolveRole(FwSchema *reference, bool isUser, const char *function);

    std::map<int, int> m_newPackageIds; // temporary to stored ids of packages made in this call
    std::map<int, int> m_newTypeIds;    // the same for classes and associations
    std::map<int, int> m_roleIds;       // the same for users, groups and their links
    std::map<int, int> m_taskIds;       // the same for scheduled tasks
    Lathwey *m_db;                      // not owned
    [[maybe_unused]] FwUser *m_user;    // not owned; may be null; the schema store does not read it
    SvrServiceDb *m_serviceDb;          // not owned
    FwPackage *m_rootPackage;           // not owned
    int m_deletedSubTypeId = 0;         // sub type of the generalization deleted last; 0 for none
    std::set<int> m_viewlessTypes;      // types whose object view this call dropped and not yet rebuilt
};

// --- Statement texts ---------------------------------------------------------------
// Each gives the whole text of one statement for database kind `dbType`.

/// "CREATE TABLE TB_OBJECTn (ID <64-bit>, CONSTRAINT PK_OBJECTn PRIMARY KEY (ID))".
DORNHALL_EXPORT std::string objectTableSql(int dbType, int typeId);
/// "ALTER TABLE <owner table> ADD FIELDf <type>".
DORNHALL_EXPORT std::string addFieldSql(int dbType, const FwField *field);
/// The CREATE TABLE of the history table of `field`.
DORNHALL_EXPORT std::string historyTableSql(int dbType, const FwField *field);
/// The parent key of a sub type's table: added or dropped.
DORNHALL_EXPORT std::string addParentKeySql(int subTypeId, int parentTypeId);
DORNHALL_EXPORT std::string dropParentKeySql(int subTypeId);
/// The CREATE VIEW of the type view and of the named view of `type`.
DORNHALL_EXPORT std::string typeViewSql(const FwTypeEx *type);
/// The SELECT of the type view of `type`, its columns under their names,
/// without the CREATE VIEW. With `columnsOnly` it joins only the tables that
/// hold columns (and the history tables): the same rows for the objects of
/// exactly `type`, since every object has a row in each table of its chain,
/// without looking up the tables that hold nothing but the id (IClassObject's
/// and those of types without fields of their own). A reader that uses it
/// asks TYPEEX_ID for the type itself.
DORNHALL_EXPORT std::string typeRowsSql(const FwTypeEx *type, bool columnsOnly);
DORNHALL_EXPORT std::string namedViewSql(const FwTypeEx *type);
/// The multiplicity checks of `association`, each a count of offending
/// links: the pairs that break a maximum of 1 (or, with no maximum of 1, that
/// link the same two objects twice), then for every other bounded maximum k
/// the objects with more than k links.
DORNHALL_EXPORT std::vector<std::string> assocCheckSql(const FwAssociation *association);
/// The fills of a field's history table from its value column and back.
DORNHALL_EXPORT std::string fillToHistorySql(const FwField *field, bool emptyValues);
DORNHALL_EXPORT std::string fillFromHistorySql(const FwField *field);
/// Whether `name` is an SQL identifier the named views accept:
/// [A-Za-z_][A-Za-z0-9_]*.
DORNHALL_EXPORT bool isPlainIdentifier(const std::string &name);
