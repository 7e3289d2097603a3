// Writes the seed corpus of the fuzz targets: records written by the
// project's own writers over the gallery schema, and texts of each grammar.
// Usage: fuzz_seedgen <corpus-dir>; each target's seeds go to
// <corpus-dir>/<target>/seed-<n>, replacing earlier seeds of that name.
#include "fuzzsupport.h"

#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopepathentry.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/scope/iscope.h"

#include "ibytebuffer.h"
#include "ivariant.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

namespace {

// Builds small objects and texts, turns each into bytes and stores it as one numbered file in a
// directory per target. The generator functions hand plain texts to save() and serialized objects
// to record(), which collects the bytes in a memory stream before calling save(). main() sets
// g_dir before the first generator runs, then prints the totals kept in g_counts. Where a target
// picks its reader by a leading byte, the generator puts that byte in front, so these prefixes and
// the targets' own choices have to change together.
std::filesystem::path g_dir;
// Number of seeds saved so far per target, which is also the next free number. A target seen for
// the first time starts at 0, because operator[] value-initializes the int.
std::map<std::string, int> g_counts;

// Numbering follows the order of the calls, across all generators. For example, requests() saves
// eight "wire" seeds, seed-0 to seed-7, so the first one from signedInRequests() is seed-8. Adding
// a seed in the middle shifts the numbers of the later ones for that target.
void save(const std::string &target, const std::string &bytes)
{
    // The directory is created on the first seed of a target; later calls find it there, which
    // create_directories accepts. Binary mode keeps a 0x0A byte in a record from being rewritten
    // on platforms that translate line ends.
    const std::filesystem::path dir = g_dir / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / ("seed-" + std::to_string(g_counts[target]++)), std::ios::binary);
    out << bytes;
}

/// Runs `write` on a task over the gallery schema and saves the bytes,
/// after `prefix` (the target's choice byte, when it has one).
void record(const std::string &target, const std::string &prefix,
            const std::function<void(schemafixture::StreamTask &)> &write)
{
    auto &s = fuzz::schema();
    // Each record gets a new task and stream, so the buffer holds only what this one write
    // produced. The callback runs before record() returns, which is why callers may capture locals
    // by reference.
    schemafixture::StreamTask t(s.ctx.get(), s.root);
    write(t);
    const auto &buffer = t.stream->buffer();
    // The length is passed explicitly because serialized records may contain zero bytes, which
    // would otherwise end the string early.
    save(target, prefix + std::string(reinterpret_cast<const char *>(buffer->data()), buffer->size()));
}

// A one-character string that also works for choice 0. A literal "\0" passed as a C string would
// be empty, and the choice byte would be missing from the seed.
std::string byte(int choice)
{
    return std::string(1, static_cast<char>(choice));
}

void values()
{
    // One sample for each kind of value, with some at the edges: 5000000000 does not fit in 32
    // bits, 18446744073709551615 is the largest unsigned 64-bit number, and 29 February exists
    // only in leap years. The text "-1e300" matters because the target converts every value it
    // reads to each type, and this number lies far outside the integer ranges.
    const std::vector<IVariant> samples = {
        IVariant(),
        IVariant(short(-7)),
        IVariant(42),
        IVariant(int64_t(5000000000)),
        IVariant(1.5f),
        IVariant(1e300),
        IVariant(true),
        IVariant('x'),
        IVariant::charString("chars"),
        IVariant(std::string("text")),
        IVariant(IDate(2024, 2, 29)),
        IVariant(ITime(23, 59, 58, 999)),
        IVariant(IDateTime::fromMsec(1700000000000)),
        IVariant(IByteBuffer::Create("\x01\x02\x03", 3)),
        IVariant(uint64_t(18446744073709551615ull)),
        IVariant(std::string("-1e300")),
    };
    // All samples go into one seed, back to back. For choice 0 the target reads values until the
    // stream is empty, so no count is needed in front.
    record("value", byte(0), [&](schemafixture::StreamTask &t) {
        for (const IVariant &v : samples)
            v.serialize(t.stream);
    });
    // A list within a list, [1, ["nested"]], so that reading one value has to recurse into another
    // list.
    auto list = IVariantV::Create();
    list->push_back(IVariant(1));
    auto inner = IVariantV::Create();
    inner->push_back(IVariant(std::string("nested")));
    list->push_back(IVariant(inner));
    record("value", byte(0), [&](schemafixture::StreamTask &t) { IVariant(list).serialize(t.stream); });
    // Choice 1 reads a single exception. The cause is attached before serialize() so that the
    // record carries a chain of two exceptions, each with parameters of its own.
    record("value", byte(1), [](schemafixture::StreamTask &t) {
        IException cause(IEX_CONNECTION, "src/common/iistream", 10, "IIStream::read", "Short read", {IVariant(4)});
        IException e(IEX_INTERNAL, "src/tessary/fwnode", 20, "FwNode::deserialize", "Reading failed",
                     {IVariant(1), IVariant(std::string("x"))});
        e.setOther(cause);
        e.serialize(t.stream);
    });
    // The same samples through the writer that takes the task instead of the bare stream, matching
    // the reader the target uses for choice 2.
    record("value", byte(2), [&](schemafixture::StreamTask &t) {
        for (const IVariant &v : samples)
            IVariantEx(v).serialize(&t.task);
    });
}

void schemaRecords()
{
    auto &s = fuzz::schema();
    record("schema", "", [&](schemafixture::StreamTask &t) { s.gallery->serializeSchema(&t.task); });
    record("schema", "", [&](schemafixture::StreamTask &t) { s.root->serializeSchema(&t.task); });
    // Four schema elements follow each other in one stream with nothing between them, so one seed
    // holds several kinds of record.
    record("schema", "", [&](schemafixture::StreamTask &t) {
        s.folder->serializeSchema(&t.task);
        s.folderMedia->serializeSchema(&t.task);
        s.imageGen->serializeSchema(&t.task);
        s.width->serializeSchema(&t.task);
    });
    // Filled once and then written in three forms: as a whole list, as a list behind a version
    // number, and entry by entry.
    FwSyncEntries entries;
    s.gallery->schemaToSyncEntries(entries);
    record("syncentries", byte(1), [&](schemafixture::StreamTask &t) { entries.serialize(&t.task); });
    // An exchange file: the version, then the list.
    record("exchange", byte(0), [&](schemafixture::StreamTask &t) {
        IVariant(1).serialize(t.stream);
        entries.serialize(&t.task);
    });
    // At most the first four entries become seeds of their own. With two entries only those two
    // are written, and an empty list writes none.
    for (int i = 0; i < entries.syncEntryCount() && i < 4; ++i)
        record("syncentries", byte(0), [&](schemafixture::StreamTask &t) { entries.syncEntry(i)->serialize(&t.task); });
}

void roles()
{
    auto &s = fuzz::schema();
    // A context without roles skips only the two seeds inside this block; the session and
    // application records below do not depend on it.
    if (FwRoleContext *roles = s.ctx->fwRoleContext()) {
        record("roles", byte(0), [&](schemafixture::StreamTask &t) { roles->serialize(&t.task); });
        record("schema", "", [&](schemafixture::StreamTask &t) {
            roles->rootGroup()->serializeSchema(&t.task);
            for (FwUser *user : roles->users())
                user->serializeSchema(&t.task);
        });
    }
    FwSession session(s.ctx, 7, "admin", "secret", false);
    record("roles", byte(1), [&](schemafixture::StreamTask &t) { session.serialize(&t.task); });
    FwApplication application("0123456789abcdef0123456789abcdef", "", 0);
    // The same application is written in both forms of its record, without and with the digest,
    // under the same choice byte.
    for (bool digest : {false, true})
        record("roles", byte(2), [&](schemafixture::StreamTask &t) { application.serialize(&t.task, digest); });
}

void graphs()
{
    // The graph is deliberately not a tree: the image hangs on the folder as media and on the
    // child as icon. Objects and links made by stored() carry the distinct numbers 1 to 6, while
    // the video comes from create() and is attached without a link object, so old and new elements
    // meet in one graph.
    auto &s = fuzz::schema();
    auto folder = s.stored(s.folder, 1);
    folder->objCore()->attribute(s.name->positionAll())->setValue(std::string("Holiday"));
    auto child = s.stored(s.folder, 2);
    s.childrenOf(folder)->Attach(child, graphfixture::GraphSchema::storedCore(s.folderTree, 3));
    auto image = s.stored(s.image, 4);
    s.mediaOf(folder)->Attach(image, graphfixture::GraphSchema::storedCore(s.folderMedia, 5));
    s.iconOf(child)->Attach(image, graphfixture::GraphSchema::storedCore(s.folderIcon, 6));
    auto fresh = s.create(s.video);
    s.mediaOf(child)->Attach(fresh, nullptr);
    // The same connected objects are serialized twice, once starting from the folder and once from
    // the image, so the links are met from both ends.
    record("nodegraph", byte(0), [&](schemafixture::StreamTask &t) { folder->serialize(&t.task, nullptr); });
    record("nodegraph", byte(0), [&](schemafixture::StreamTask &t) { image->serialize(&t.task, nullptr); });
    // Both roots belong to the same graph, since the image is also attached to the folder. The
    // list therefore names an object that can be reached from another root as well.
    FwNodeV roots;
    roots.addNode(folder);
    roots.addNode(image);
    record("nodegraph", byte(1), [&](schemafixture::StreamTask &t) { roots.serialize(&t.task); });
    // The data file of an archive: the version, then the roots.
    record("exchange", byte(1), [&](schemafixture::StreamTask &t) {
        IVariant(1).serialize(t.stream);
        roots.serialize(&t.task);
    });
}

void scopes()
{
    auto &s = fuzz::schema();
    const char *const texts[] = {
        "Gallery::Folder",
        "Gallery::Folder(name){media(title), children{media}}",
        "Gallery::Folder(*)[name == \"x\"]{mediaAssoc(position){Media}}",
        "Gallery::Folder::children*{Folder-}",
        "Gallery::Media(title) Image-[width > 2]",
        "Gallery::Folder(ID,name){icon(title), parent}",
    };
    auto list = std::make_shared<FwScopeV>();
    for (const char *text : texts) {
        // The text is saved before it is parsed, so it stays a seed for the string parser even if
        // IScope::Create rejects it.
        save("scopestring", text);
        try {
            std::shared_ptr<IScope> scope = IScope::Create(s.ctx, text);
            record("scope", byte(0),
                   [&](schemafixture::StreamTask &t) { std::static_pointer_cast<FwScope>(scope)->serialize(&t.task); });
            // Reached only when the scope was parsed and recorded. A rejected text is reported and
            // left out of the list, and the loop goes on with the next one.
            list->addScope(scope);
        } catch (const IException &e) {
            std::cerr << "seedgen: " << text << ": " << e.formatAll() << "\n";
        }
    }
    record("scope", byte(1), [&](schemafixture::StreamTask &t) { list->serialize(&t.task); });
    // Each map pairs a negative id with a positive one, for example -11 with 5. Scopes, items and
    // attributes use different numbers, so a mix-up between the three maps would show in the
    // bytes.
    FwScopeIdMap map;
    map.scopeIds = {{-11, 5}, {-12, 6}};
    map.scopeItemIds = {{-13, 7}};
    map.scopeItemAttrIds = {{-14, 8}};
    record("scope", byte(2), [&](schemafixture::StreamTask &t) { map.serialize(&t.task); });
    // A fully filled entry followed by a default-constructed one in the same stream, so the second
    // read starts where the first ended.
    record("scope", byte(3), [&](schemafixture::StreamTask &t) {
        FwScopePathEntry(30, IST_ASSOCIATION, 20, 21, 1, 1).serialize(&t.task);
        FwScopePathEntry().serialize(&t.task);
    });
}

void texts()
{
    // The filters cover quoting, wildcards, CASE, function calls, quantity methods and nested
    // arithmetic. 5000000000 lies beyond 32 bits and -2147483648 is the smallest 32-bit integer,
    // so number parsing is tried at and past that limit.
    const char *const filters[] = {
        "name == \"Holiday\"",
        "name ~ \"*a*\" && !(name == \"b\") || name != null",
        "(CASE WHEN name == \"a\" THEN 1 ELSE 2 END) > 1",
        "media.min(1)[title == \"x\"].title == \"x\"",
        "ID == 5000000000 || ID < -2147483648",
        "CONCAT(name, \"x\", 1.5) == \"ax1.5\"",
        "children.max(3).name >= \"m\"",
        "((1 + 2) * 3 - -4) / 2 == 5.5",
    };
    // Each filter is stored twice, differing only in the choice byte, so both choices start from
    // the same texts.
    for (const char *f : filters) {
        save("filter", byte(0) + f);
        save("filter", byte(1) + f);
    }
    const char *const statements[] = {
        "SELECT a, b AS c FROM t WHERE a = 1 AND NOT (b < 2 OR c LIKE 'x%')",
        "SELECT * FROM t1 JOIN t2 ON t1.id = t2.id LEFT JOIN (SELECT x FROM u) d ON d.x = t1.id",
        "SELECT COUNT(*), MAX(-a) FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a)",
        "DELETE FROM t WHERE id = 3",
        "INSERT INTO t (a, b) VALUES (1, 'x')",
        "UPDATE t SET a = 2.5 WHERE b IS NULL",
    };
    for (const char *q : statements)
        save("sql", q);
    const char *const tokens[] = {
        "Gallery::Folder(name, \"a\\\"b\").media order by title desc",
        "a.b.c[1] == 'x' && (d != e)",
        "SELECT x FROM y -- comment",
    };
    // Three choices here, so the three texts give nine seeds.
    for (const char *t : tokens) {
        save("tokenizer", byte(0) + t);
        save("tokenizer", byte(1) + t);
        save("tokenizer", byte(2) + t);
    }
    // The expressions mix five and six fields, names and numbers, lists, ranges and steps. The
    // dates 29 February and the 31st do not occur in every year or month, so a search for the next
    // match has to skip ahead.
    const char *const crons[] = {"*/5 * * * *", "0 0 12 * * MON-FRI", "0 0 29 2 *", "15,45 8-18/2 1 JAN,JUL ?",
                                 "0 0 31 * *"};
    for (const char *c : crons)
        save("cron", c);
    // Text as UTF-8 and as little-endian UTF-16 units: plain, two-, three-
    // and four-byte characters, a lone surrogate, a truncated sequence.
    const std::string texts[] = {"plain", "G\xC3\xBCnter \xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                 std::string("\x3D\xD8\x41\x00", 4), "\xE2\x82", "\xC0\x80"};
    // No choice byte, because the target reads the whole input both ways. The bytes 3D D8 41 00
    // give the units 0xD83D and 0x0041: a high surrogate followed by "A", which is a lone
    // surrogate. That text is built with an explicit length of 4, as its last byte is zero and
    // would be dropped from a C string.
    for (const std::string &t : texts)
        save("utf16", t);
}

} // namespace

// Requests as the client stub sends them: call type, application record
// (a local one with its id, a remote one with the identity digest) and the
// call's arguments, after the choice byte 0 of the anonymous caller.
void requests()
{
    auto &s = fuzz::schema();
    // Two callers that differ in the form of their record: setIsRemote(true) makes isRemote()
    // return true, and request() passes that result on as the digest argument.
    FwApplication local("0123456789abcdef0123456789abcdef", "", 0);
    FwApplication remote("fedcba9876543210fedcba9876543210", "server", 49588);
    remote.setIsRemote(true);
    auto session = std::make_shared<FwSession>(s.ctx, 5, "admin", "pw", false);
    // Writes the parts in the order the dispatch expects: type, application, arguments. The type
    // is a plain number here, not one of the SVR_CALL constants, so it has to be kept in step with
    // them by hand.
    auto request = [&](int type, const FwApplication &app, const std::function<void(IServerTask *)> &args) {
        record("wire", byte(0), [&](schemafixture::StreamTask &t) {
            IVariant(type).serialize(t.stream);
            app.serialize(&t.task, app.isRemote());
            args(&t.task);
        });
    };
    // The service name has to come before the session record. Requests that need a session call
    // this first and then append their own arguments.
    auto sessionArgs = [&](IServerTask *t) {
        IVariant(std::string("svc")).serialize(t->p()->istream());
        session->serialize(t);
    };
    request(9, remote, [](IServerTask *) {});
    request(14, remote, [](IServerTask *) {});
    request(8, local, [](IServerTask *) {});
    request(3, local, sessionArgs);
    // Arguments after the session are a 64-bit number and an int. The cast selects the wide type;
    // a bare 42 would be written as an int.
    request(32, remote, [&](IServerTask *t) {
        sessionArgs(t);
        IVariant(static_cast<long long>(42)).serialize(t->p()->istream());
        IVariant(2).serialize(t->p()->istream());
    });
    std::shared_ptr<FwClassObject> folder = s.stored(s.folder, 7);
    request(18, local, [&](IServerTask *t) {
        sessionArgs(t);
        folder->serialize(t, nullptr);
        std::static_pointer_cast<FwScope>(IScope::Create(s.ctx, "Gallery::Folder{media}"))->serialize(t);
    });
    // A count, then that many pairs of service name and object, here one pair.
    // RegisterUserClassObjects in signedInRequests() uses the same layout with two.
    request(13, remote, [&](IServerTask *t) {
        IVariant(1).serialize(t->p()->istream());
        IVariant(std::string("svc")).serialize(t->p()->istream());
        folder->serialize(t, nullptr);
    });
    request(23, local, [&](IServerTask *t) {
        sessionArgs(t);
        FwSyncEntries().serialize(t);
        IVariant(true).serialize(t->p()->istream());
        IVariant(1).serialize(t->p()->istream());
        IVariant(1).serialize(t->p()->istream());
    });
}

// Call bodies of the signed-in administrator (choice byte 1) and user (2):
// the byte after the choice picks the call from the wire target's table,
// the harness writes what comes before the body.
void signedInRequests()
{
    auto &s = fuzz::schema();
    // Saves every body twice, once for each caller, so the body function runs twice and has to
    // give a complete record each time. The seed starts with two bytes: 1 and 25, for example,
    // select the administrator and entry 25 of the target's table, SVR_CALL_LOCK_OBJECT.
    auto call = [&](int index, const std::function<void(IServerTask *)> &body) {
        for (int caller : {1, 2})
            record("wire", byte(caller) + byte(index), [&](schemafixture::StreamTask &t) { body(&t.task); });
    };
    auto value = [](IServerTask *t, const IVariant &v) { v.serialize(t->p()->istream()); };
    auto none = [](IServerTask *) {};
    // Positions in the wire target's table of calls.
    enum {
        // These values are indexes into the calls array of the wire target, not call types.
        // Inserting, removing or moving a row there shifts the entries after it, and the numbers
        // here must follow or the bodies reach the wrong call.
        OpenSession = 0, CommitSession = 1, SetAutoCommit = 4, ReadOtherApplications = 7, RegisterUserClassObjects = 8,
        KeepAlive = 9,
        GetServiceCtx = 10, ReadScopes = 11, SaveScopes = 12, ReadNode = 13, SaveNode = 14, ReadNodes = 16,
        SaveSchema = 18, SaveRoles = 19, SaveSchedTasks = 20, ReadSyncEntries = 22, ReadExtLibs = 23,
        InvokeMethod = 24, LockObject = 25, UnlockObject = 26
    };
    // Calls with nothing of their own to send. The seed is just the two leading bytes, and the
    // harness supplies the rest of the request.
    call(CommitSession, none);
    call(ReadOtherApplications, none);
    call(KeepAlive, none);
    call(ReadScopes, none);
    call(ReadSyncEntries, none);
    call(ReadExtLibs, none);
    call(GetServiceCtx, [&](IServerTask *t) { value(t, IVariant(std::string("svc"))); });
    call(SetAutoCommit, [&](IServerTask *t) { value(t, IVariant(0)); });
    call(LockObject, [&](IServerTask *t) {
        value(t, IVariant(static_cast<long long>(42)));
        value(t, IVariant(2));
    });
    // For this call the harness writes only the service name, so the session record is itself the
    // body. Its user name and password are those the harness sets up for its administrator.
    call(OpenSession, [&](IServerTask *t) { FwSession(s.ctx, -1, "admin", "Secret-1", false).serialize(t); });
    // The method name is a plain value, while the argument is wrapped in IVariantEx, whose writer
    // needs the task and not just its stream.
    call(InvokeMethod, [&](IServerTask *t) {
        value(t, IVariant(std::string("lib.method")));
        IVariantEx(IVariant(7)).serialize(t);
    });
    call(SaveScopes, [&](IServerTask *t) {
        auto list = std::make_shared<FwScopeV>();
        list->addScope(IScope::Create(s.ctx, "Gallery::Folder(name){media}"));
        list->serialize(t);
    });
    std::shared_ptr<FwClassObject> folder = s.stored(s.folder, 7);
    call(ReadNode, [&](IServerTask *t) {
        folder->serialize(t, nullptr);
        std::static_pointer_cast<FwScope>(IScope::Create(s.ctx, "Gallery::Folder{media}"))->serialize(t);
    });
    // The folder is created inside the function, so each of the two callers sends a new object.
    call(SaveNode, [&](IServerTask *t) { s.create(s.folder)->serialize(t, nullptr); });
    // An object of a class every service has, and one for a service the
    // server lacks.
    auto *builtIn = dynamic_cast<FwClass *>(s.root->findClassById(-2));
    // The leading 2 is the number of pairs that follow, and it has to match the pairs written
    // below.
    call(RegisterUserClassObjects, [&](IServerTask *t) {
        value(t, IVariant(2));
        value(t, IVariant(std::string("svc")));
        FwClassObject::Create(s.ctx, builtIn)->serialize(t, nullptr);
        value(t, IVariant(std::string("other")));
        s.create(s.folder)->serialize(t, nullptr);
    });
    // One node with an empty list of scopes. The last ReadNodes seed below is the reverse: no
    // nodes, but several scopes.
    call(ReadNodes, [&](IServerTask *t) {
        FwNodeV nodes;
        nodes.addNode(folder);
        nodes.serialize(t);
        FwScopeV().serialize(t);
    });
    // The whole gallery schema as new elements, stored.
    FwSyncEntries schema;
    s.gallery->schemaToSyncEntries(schema);
    call(SaveSchema, [&](IServerTask *t) {
        schema.serialize(t);
        value(t, IVariant(true));
        value(t, IVariant(0));
    });
    // Change lists that do not fit their save: a deleted package without
    // its old element; a package changed into a class.
    auto saveSchema = [&](FwSyncEntries &entries) {
        // The layout equals that of the full schema save above, except that the first flag is
        // false. The list is taken by reference, which is fine because both seeds are written
        // before the call returns.
        call(SaveSchema, [&](IServerTask *t) {
            entries.serialize(t);
            value(t, IVariant(false));
            value(t, IVariant(0));
        });
    };
    FwSyncEntries deletedWithoutOld;
    // The first argument is the old element and the second the new one. Clones go into the entry
    // so that the shared gallery schema, used by all the other seeds, is not handed over.
    deletedWithoutOld.add(new FwSyncEntry(nullptr, s.gallery->cloneLocal(), 'D', 1));
    saveSchema(deletedWithoutOld);
    FwSyncEntries changedKind;
    changedKind.add(new FwSyncEntry(s.gallery->cloneLocal(), s.folder->cloneLocal(), 'U', 1));
    saveSchema(changedKind);
    FwSyncEntries users;
    users.add(new FwSyncEntry(nullptr, new FwUser(s.ctx.get(), -20, "ann", "", "", true), 'N', 1));
    // Only the list is written, because for this call and for SaveSchedTasks the harness adds the
    // session record after the body.
    call(SaveRoles, [&](IServerTask *t) { users.serialize(t); });
    // The list of users is also sent to the call for tasks, so that call meets entries of a kind
    // that is not its own.
    call(SaveSchedTasks, [&](IServerTask *t) { users.serialize(t); });
    FwSyncEntries tasks;
    tasks.add(new FwSyncEntry(nullptr,
                              new FwSchedTask(s.ctx.get(), -21, "nightly", "run", "tasklib", nullptr, true,
                                              "0 0 * * *", true),
                              'N', 1));
    call(SaveSchedTasks, [&](IServerTask *t) { tasks.serialize(t); });
    FwSyncEntries deletedTask;
    // Takes the task out of the list above and presents it as deleted, again with no old element.
    // The clone keeps the two lists from holding the same object.
    deletedTask.add(new FwSyncEntry(nullptr, tasks.syncEntry(0)->newSchema()->cloneLocal(), 'D', 1));
    call(SaveSchedTasks, [&](IServerTask *t) { deletedTask.serialize(t); });
    // Locks: a read lock, an id that names nothing with a lock type out of
    // range, and an unlock.
    call(LockObject, [&](IServerTask *t) {
        value(t, IVariant(static_cast<long long>(1)));
        value(t, IVariant(1));
    });
    call(LockObject, [&](IServerTask *t) {
        value(t, IVariant(static_cast<long long>(-5)));
        value(t, IVariant(7));
    });
    call(UnlockObject, [&](IServerTask *t) { value(t, IVariant(static_cast<long long>(42))); });
    // Reads whose filters take paths (through an association and back, over
    // a self association, a quantity method with a filter of its own, the
    // link an object was reached by), ordered and in pages of one row; and
    // all of them in one read of several scopes.
    const std::pair<const char *, const char *> pathScopes[] = {
        {"Gallery::Folder[media.title == \"clip\"]{media[folder.name ~ \"r*\"]}", ""},
        {"Gallery::Media[folder.name == \"theirs\" && title != \"\"]", "title DESC"},
        {"Gallery::Folder[mediaAssoc.exact(2)[position < 3] || parent.name == \"root\"]", "name"},
        {"Gallery::Folder{media[parentAssoc.position > 1 && folder.parent.name != \"\"]}", "name DESC"},
    };
    // Parses the text and sets order and limit on the root item only; nested items keep what the
    // text gave them. The first entry passes an empty order string, so that case is covered too.
    auto pathScope = [&](const char *text, const char *orderBy) {
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(s.ctx, text));
        scope->fwRootScopeItem()->setOrderByStr(orderBy);
        scope->fwRootScopeItem()->setReadLimit(1);
        return scope;
    };
    // One seed per scope and caller, so these four entries give eight. Each body starts with an
    // empty object list of the folder class, followed by the scope.
    for (const auto &entry : pathScopes) {
        call(ReadNode, [&](IServerTask *t) {
            FwClassObjectV::Create(s.ctx, s.folder)->serialize(t, nullptr);
            pathScope(entry.first, entry.second)->serialize(t);
        });
    }
    call(ReadNodes, [&](IServerTask *t) {
        FwNodeV nodes;
        nodes.serialize(t);
        FwScopeV scopes;
        for (const auto &[text, orderBy] : pathScopes)
            scopes.addScope(pathScope(text, orderBy));
        scopes.serialize(t);
    });
}

// Returns 2 for a wrong number of arguments, 1 when a generator throws an IException, and 0
// otherwise. Seeds saved before an exception stay on disk.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seedgen <corpus-dir>\n";
        return 2;
    }
    // Has to be set before any generator runs, since save() builds every path from it.
    g_dir = argv[1];
    try {
        values();
        schemaRecords();
        roles();
        graphs();
        scopes();
        texts();
        requests();
        signedInRequests();
    } catch (const IException &e) {
        std::cerr << "seedgen: " << e.formatAll() << "\n";
        return 1;
    }
    // The map is sorted by key, so the summary lists the targets in alphabetical order, whatever
    // order the generators ran in.
    for (const auto &[target, count] : g_counts)
        std::cout << target << ": " << count << " seeds\n";
    return 0;
}
