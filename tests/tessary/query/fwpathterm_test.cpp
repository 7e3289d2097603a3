/*
 * Drives FwPathTerm through its whole life on one small object graph: text is parsed into steps,
 * and the resulting path is printed, evaluated, written through, cloned or built by hand. The
 * fixture builds that graph afresh for each test and offers four parse domains, which decide what
 * the first name of a path is looked up on. Most tests are tables: each row names a domain, a path
 * text and a start object, and a loop parses the text and compares the outcome. Steps and values
 * are compared as short strings made by two helpers, so one row can pin both the type and the
 * content of a result. Rows of one table share the graph, so a write in one row is seen by the
 * rows after it.
 */
#include "tessary/query/fwpathterm.h"

#include "support/graphfixture.h"

#include "tessary/graph/fwattribute.h"
#include "tessary/schema/fwdecl.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwparsedomain.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/iobject.h"

#include "iexception.h"
#include "ivariant.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using graphfixture::GraphSchema;

/// A parse domain with fixed answers.
class Domain : public FwParseDomain {
public:
    // Hands fixed answers to the parser in place of a real scope. The pointers are borrowed from
    // the schema, so the schema must outlive the domain. Where there is no association the fixture
    // passes nullptr together with -1 as the end position.
    Domain(FwClass *clazz, FwAssociation *association, short toClassPos, T_SCOPEITEM_TYPE kind)
        : FwParseDomain(T_PARSEDOMAIN_SCOPE), m_clazz(clazz), m_association(association),
          m_toClassPos(toClassPos), m_kind(kind)
    {
    }
    FwClass *clazz() const override { return m_clazz; }
    FwAssociation *association() const override { return m_association; }
    // The type on which the first name of a path is looked up. With the same class and
    // association, SIT_ASSOCOBJECT makes "position" a field of FolderMedia, while SIT_ASSOCEND
    // starts at Media and reaches that field through "parentAssoc.position".
    FwTypeEx *typeEx() const override
    {
        // The cast gives both branches one pointer type; without it the conditional would mix two
        // unrelated-looking pointers and need a common type spelled out elsewhere.
        return m_kind == SIT_ASSOCOBJECT ? static_cast<FwTypeEx *>(m_association) : m_clazz;
    }
    short toClassPos() const override { return m_toClassPos; }
    T_SCOPEITEM_TYPE scopeItemType() const override { return m_kind; }

private:
    FwClass *m_clazz;
    FwAssociation *m_association;
    short m_toClassPos;
    T_SCOPEITEM_TYPE m_kind;
};

/// The value as "type:text".
std::string valueText(const IVariantEx &value)
{
    // The type number comes first so that results with similar text stay apart: the integer 640
    // gives "2:640", the string "a" gives "9:a", and the null value gives "0:" with nothing after
    // the colon. A false result, "6:false", can therefore not be mistaken for missing data.
    return std::to_string(value.type()) + ":" + value.toString();
}

/// The steps of a path, one per step: F(field,typeExType),
/// A(association,end[,assoc][,end-class][,parent][,to-end-class][,filter]),
/// M(method,arguments[,filter]).
std::string structure(const FwPathTerm &path)
{
    // Built from the step objects, not from the path's own toString(), so it shows what the
    // printed form drops: association flags, filters and the type a method is called on.
    std::string out;
    for (int i = 0; i < path.count(); ++i) {
        // fwType() tells which subclass the step is, and each static_cast below relies on it. A
        // step kind without a case here would add nothing but the separating blank.
        const FwPathTermItem *item = path.pathTermItem(i);
        if (i > 0)
            out += " ";
        switch (item->fwType()) {
        case T_FIELD_PATHTERM_ITEM: {
            const auto *f = static_cast<const FwFieldPathTermItem *>(item);
            // The number separates fields of class objects from fields of association objects:
            // "mediaAssoc.position" ends in F(position,4), while "placement.position", where the
            // association type is reached as a class, ends in F(position,2).
            out += "F(" + f->field()->name() + "," + std::to_string(f->typeExType()) + ")";
            break;
        }
        case T_ASSOC_PATHTERM_ITEM: {
            const auto *a = static_cast<const FwAssocPathTermItem *>(item);
            // The end position gives the direction of travel: FolderMedia with 1 goes from a
            // folder to its media, with 0 from a medium back to its folder.
            out += "A(" + a->association()->name() + "," + std::to_string(a->toClassPos());
            // The flags are appended in a fixed order, which the expected strings must follow: a
            // step with both the first and the third reads "A(FolderMedia,0,assoc,parent)".
            if (a->isAssocAccess())
                out += ",assoc";
            if (a->isAssocEndClassAccess())
                out += ",end-class";
            if (a->isParentAccess())
                out += ",parent";
            if (a->isToAssocEndClassAccess())
                out += ",to-end-class";
            // Filters are printed by the expression itself, which shows string literals without
            // quotes, so [title == "b"] in the source text appears as [title == b] here.
            if (a->logExpr())
                out += ",[" + a->logExpr()->toString() + "]";
            out += ")";
            break;
        }
        case T_METHOD_PATHTERM_ITEM: {
            const auto *m = static_cast<const FwMethodPathTermItem *>(item);
            // The type after "on" is the one the method is called on, not the one that declares
            // it: min on association objects reads "M(min,1 on FolderMedia)".
            out += "M(" + m->method()->name() + "," + std::to_string(m->argumentCount()) + " on " +
                   m->typeEx()->name();
            if (m->logExpr())
                out += ",[" + m->logExpr()->toString() + "]";
            out += ")";
            break;
        }
        }
    }
    return out;
}

/// A folder tree with media, an icon, a sub folder and a review, on the
/// graph fixture's schema:
///
///   f1 "root" (100)  media: a (Image "a", 640) position 1, b (Image "b", 800)
///                    position 2, c (Video "c", 1.5) position 3; icon a;
///                    children: f2
///   f2 "sub" (101)   media: d (Image "d") position 7
///   f3 "empty" (102) nothing linked
///   r (Image "reviewer") reviews the placement of a in f1
class FwPathTermTest : public ::testing::Test {
protected:
    // The objects already exist when this body runs, made by the member initialisers below; only
    // names, values and links are added here. Tests depend on the exact numbers, so a changed
    // position or an additional link shifts expected counts and values in several tables.
    FwPathTermTest()
    {
        name(f1, "root");
        name(f2, "sub");
        name(f3, "empty");
        media(a, "a");
        media(b, "b");
        media(c, "c");
        media(d, "d");
        media(r, "reviewer");
        // Width is set on a and b and duration on c, so a path cast to Image or Video can be tried
        // on an object of the matching subclass and on one of the other.
        a->setValueByPos(s.width->positionAll(), IVariantEx(640));
        b->setValueByPos(s.width->positionAll(), IVariantEx(800));
        c->setValueByPos(s.duration->positionAll(), IVariantEx(1.5));
        // The association objects are kept because tests start paths from them, read their
        // positions and use them as write targets.
        linkA = place(f1, a, 1);
        linkB = place(f1, b, 2);
        linkC = place(f1, c, 3);
        linkD = place(f2, d, 7);
        // The icon is the same object as the first medium, so a is reachable from f1 by two roles,
        // and a title written through "icon" is the title of the medium too.
        s.iconOf(f1)->Attach(a, nullptr);
        s.childrenOf(f1)->Attach(f2, nullptr);
        // The review is linked to the association object linkA, not to a or f1. From r the role
        // "placement" thus leads to linkA, and "placement.Media" goes on to a.
        s.many(linkA, s.review, 0)->Attach(r, nullptr);
    }

    void name(const std::shared_ptr<FwClassObject> &folder, const char *text)
    {
        folder->setValueByPos(s.name->positionAll(), IVariantEx(text));
    }
    void media(const std::shared_ptr<FwClassObject> &item, const char *text)
    {
        item->setValueByPos(s.title->positionAll(), IVariantEx(text));
    }
    // Attaches the item and stores the position on the link that results, since position is a
    // field of FolderMedia and not of either end. The link is returned so that the caller can keep
    // it.
    std::shared_ptr<FwAssocObject> place(const std::shared_ptr<FwClassObject> &folder,
                                         const std::shared_ptr<FwClassObject> &item, int position)
    {
        auto link = s.mediaOf(folder)->Attach(item, nullptr);
        link->setValueByPos(s.position->positionAll(), IVariantEx(position));
        return link;
    }

    /// Parses `text` as a whole term in `domain`; fails the test unless it
    /// is a path that takes the whole text.
    std::unique_ptr<FwPathTerm> parse(const Domain &domain, const std::string &text)
    {
        // The text is passed as a plain character pointer; the reference parameter keeps the
        // string alive until this function returns, which covers the whole parse.
        FwTokenizer tokenizer(text.c_str());
        std::unique_ptr<FwTerm> term(
            FwTerm::parseTerm(s.ctx.get(), tokenizer, const_cast<Domain *>(&domain)));
        // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that
        // returns a value. The null return below passes the failure on, and callers stop at their
        // own ASSERT_TRUE.
        EXPECT_TRUE(term && term->fwType() == T_PATH_TERM) << text;
        // A parser may stop early and still give a valid term, as with "icon.title[x]", so the end
        // of the text is checked separately from the kind of term.
        EXPECT_EQ(tokenizer.nextChar(), '\0') << text << " stops at " << tokenizer.pos();
        if (!term || term->fwType() != T_PATH_TERM)
            return nullptr;
        // Ownership leaves `term` only after the kind has been checked; a term of another kind is
        // deleted by `term` on the early return above.
        return std::unique_ptr<FwPathTerm>(static_cast<FwPathTerm *>(term.release()));
    }

    // Has to stay the first of these members: they are initialised in declaration order, and the
    // domains and stored objects below read the schema in their initialisers.
    GraphSchema s;
    // Domains: the class objects of a root Folder item, the Media objects
    // reached by "media", the FolderMedia association objects reached by
    // "mediaAssoc", and the objects of a root Image item.
    Domain folderDomain{s.folder, nullptr, -1, SIT_CLASS};
    // The media domain carries the association it was reached by, which "parentAssoc" needs;
    // imageDomain has none, and there the same text is refused.
    Domain mediaDomain{s.media, s.folderMedia, 1, SIT_ASSOCEND};
    Domain placementDomain{s.media, s.folderMedia, 1, SIT_ASSOCOBJECT};
    Domain imageDomain{s.image, nullptr, -1, SIT_CLASS};

    // The second argument becomes the object's ID: the path "ID" on f1 gives "3:100". The numbers
    // are distinct, so an ID tells which object was reached.
    std::shared_ptr<FwClassObject> f1 = s.stored(s.folder, 100);
    std::shared_ptr<FwClassObject> f2 = s.stored(s.folder, 101);
    std::shared_ptr<FwClassObject> f3 = s.stored(s.folder, 102);
    std::shared_ptr<FwClassObject> a = s.stored(s.image, 200);
    std::shared_ptr<FwClassObject> b = s.stored(s.image, 201);
    std::shared_ptr<FwClassObject> c = s.stored(s.video, 202);
    std::shared_ptr<FwClassObject> d = s.stored(s.image, 203);
    std::shared_ptr<FwClassObject> r = s.stored(s.image, 204);
    // Empty after member initialisation and filled by the constructor body, since a link exists
    // only once two objects are attached.
    std::shared_ptr<FwAssocObject> linkA, linkB, linkC, linkD;
};

} // namespace

// The steps the parser makes, and the printed form, which names every
// association step by its role and leaves out casts, "Assoc" and filters of
// association steps.
TEST_F(FwPathTermTest, ParsesStepsAndPrints)
{
    // Steps and printed form are separate columns because different steps can print alike:
    // "Image::width" prints as "width", and "mediaAssoc.position" as "media.position".
    struct Case {
        const char *name;
        const Domain *domain;
        const char *text;
        const char *steps;
        const char *printed;
    };
    // A cast adds no step of its own; it only changes the type on which the next name is looked
    // up. "Image::iconOf.name" in the media domain therefore gives two steps, A(FolderIcon,0) and
    // F(name,2). A class name after association objects does add a step: "mediaAssoc.Media.title"
    // has three, the middle one marked end-class.
    const Case cases[] = {
        {"own field", &folderDomain, "name", "F(name,2)", "name"},
        {"built-in field of the root class", &folderDomain, "ID", "F(ID,2)", "ID"},
        {"white space around the dot", &folderDomain, "icon . title", "A(FolderIcon,1) F(title,2)",
         "icon.title"},
        {"role to a class", &folderDomain, "icon.title", "A(FolderIcon,1) F(title,2)", "icon.title"},
        {"role of the self association, towards end 0", &folderDomain, "parent.name",
         "A(FolderTree,0) F(name,2)", "parent.name"},
        {"two association steps", &folderDomain, "children.media.title",
         "A(FolderTree,1) A(FolderMedia,1) F(title,2)", "children.media.title"},
        {"association as the last step", &folderDomain, "icon", "A(FolderIcon,1)", "icon"},
        {"roleAssoc reaches the association's fields", &folderDomain, "mediaAssoc.position",
         "A(FolderMedia,1,assoc) F(position,4)", "media.position"},
        {"class at the current end from association objects", &folderDomain, "mediaAssoc.Media.title",
         "A(FolderMedia,1,assoc) A(FolderMedia,1,end-class) F(title,2)", "media.media.title"},
        {"class at end 1 of an association type", &imageDomain, "placement.Media.title",
         "A(Review,0) A(FolderMedia,1,to-end-class) F(title,2)", "placement.media.title"},
        {"field of an association type reached as a class", &imageDomain, "placement.position",
         "A(Review,0) F(position,2)", "placement.position"},
        {"inherited role", &imageDomain, "folder.name", "A(FolderMedia,0) F(name,2)", "folder.name"},
        {"cast to a descendant", &mediaDomain, "Image::width", "F(width,2)", "width"},
        {"cast to a descendant before a role", &mediaDomain, "Image::iconOf.name",
         "A(FolderIcon,0) F(name,2)", "iconOf.name"},
        {"cast to an ancestor by qualified name", &imageDomain, "Gallery::Media::title", "F(title,2)",
         "title"},
        {"cast on a later step", &folderDomain, "media.Video::duration",
         "A(FolderMedia,1) F(duration,2)", "media.duration"},
        {"parentAssoc at the start", &mediaDomain, "parentAssoc.position",
         "A(FolderMedia,0,assoc,parent) F(position,4)", "folder.position"},
        {"parentAssoc alone", &mediaDomain, "parentAssoc", "A(FolderMedia,0,assoc,parent)", "folder"},
        {"without an association parentAssoc is the role parent with Assoc", &folderDomain,
         "parentAssoc", "A(FolderTree,0,assoc)", "parent"},
        {"association-object domain: own field", &placementDomain, "position", "F(position,4)",
         "position"},
        {"association-object domain: class at the end", &placementDomain, "Media.title",
         "A(FolderMedia,1,end-class) F(title,2)", "media.title"},
        {"quantity method of association objects", &folderDomain, "mediaAssoc.min(2)",
         "A(FolderMedia,1,assoc) M(min,1 on FolderMedia)", "media.min(2)"},
        {"quantity method with a filter", &folderDomain, "mediaAssoc.exact(2)[position < 3]",
         "A(FolderMedia,1,assoc) M(exact,1 on FolderMedia,[position < 3])",
         "media.exact(2)[position < 3]"},
        {"isNull of class objects with a filter on their fields", &folderDomain,
         "media.isNull()[title == \"b\"]", "A(FolderMedia,1) M(isNull,0 on Media,[title == b])",
         "media.isNull()[title == b]"},
        {"cast before a method", &mediaDomain, "Image::iconOf.isNull()",
         "A(FolderIcon,0) M(isNull,0 on Folder)", "iconOf.isNull()"},
        {"filter after the last association step", &folderDomain, "media[title ~ \"b*\"]",
         "A(FolderMedia,1,[title ~ b*])", "media"},
        {"filter between association steps", &folderDomain, "children[name == \"sub\"].media.title",
         "A(FolderTree,1,[name == sub]) A(FolderMedia,1) F(title,2)", "children.media.title"},
        {"filter on association objects", &folderDomain, "mediaAssoc[position > 1].Media.title",
         "A(FolderMedia,1,assoc,[position > 1]) A(FolderMedia,1,end-class) F(title,2)",
         "media.media.title"},
        {"argument is an arithmetic term on the start object", &folderDomain,
         "mediaAssoc.min(1 + 1)", "A(FolderMedia,1,assoc) M(min,1 on FolderMedia)",
         "media.min(1 + 1)"},
    };
    for (const Case &c : cases) {
        // Adds the row's name to failure messages, as all rows share the same few checks.
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwPathTerm> path = parse(*c.domain, c.text);
        // Fatal, because the checks after it dereference the path; rows after a failed parse are
        // not run.
        ASSERT_TRUE(path);
        EXPECT_EQ(structure(*path), c.steps);
        EXPECT_EQ(path->toString(), c.printed);
    }
}

// Static type, changeability, the quantity-method test and the result
// declaration.
TEST_F(FwPathTermTest, TypesAndChangeability)
{
    struct Case {
        const char *name;
        const Domain *domain;
        const char *text;
        // Type, changeability and the quantity test are asked of the parsed path without any
        // object. A path can thus count as changeable here although setValue refuses a start
        // object from which its target is not reached.
        unsigned char type;
        bool changeable;
        bool quantity;
    };
    // A role in front does not change the answer for the last field: "icon.width" is changeable
    // just as "name" is, and "icon.updateTS" is not. A path that ends in an association or a
    // method is not changeable, as there is no field to write.
    const Case cases[] = {
        {"string field", &folderDomain, "name", IV_STRING, true, false},
        {"field through a role", &folderDomain, "icon.width", IV_INT, true, false},
        {"field of association objects", &folderDomain, "mediaAssoc.position", IV_INT, true, false},
        {"ID", &folderDomain, "ID", IV_INT64, false, false},
        {"updateTS", &folderDomain, "icon.updateTS", IV_DATETIME, false, false},
        {"validFrom", &folderDomain, "validFrom", IV_DATETIME, true, false},
        {"owner id", &folderDomain, "user_owner_id", IV_INT, true, false},
        {"association", &folderDomain, "icon", IV_OBJECT, false, false},
        {"quantity method", &folderDomain, "mediaAssoc.all()", IV_BOOL, false, true},
        {"isNull", &folderDomain, "children.isNull()", IV_BOOL, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwPathTerm> path = parse(*c.domain, c.text);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->type(), c.type);
        EXPECT_EQ(path->changeable(), c.changeable);
        EXPECT_EQ(path->hasQuantityMethod(), c.quantity);
        const FwDecl *decl = path->decl();
        // In these rows a declaration exists exactly when the path has a quantity method, so the
        // quantity column serves for both checks.
        EXPECT_EQ(decl != nullptr, c.quantity);
        if (decl) {
            EXPECT_EQ(decl->type(), IV_BOOL);
        }
    }
}

// Every parse error: kind, message, raising operation, source file and the
// tokenizer position at the failure.
TEST_F(FwPathTermTest, RejectsBadPathsWithTheirMessages)
{
    // Each row expects an exception. The message is compared as a whole, so a reworded message has
    // to be changed here as well.
    struct Case {
        const char *name;
        const Domain *domain;
        const char *text;
        IExceptionType kind;
        const char *function;
        const char *message;
        int pos; // -1: no argument
    };
    // These names tell at which stage parsing gave up: resolving a field, cast or method,
    // resolving an association, reading a filter, or reading method arguments.
    const char *const PARSE = "FwPathTerm::parsePathTerm";
    const char *const ASSOC = "FwPathTerm::parseAssocPathTermItem";
    const char *const FILTER = "FwPathTerm::parsePathTermFilter";
    const char *const ARGS = "FwMethodPathTermItem::parseArguments";
    // The position shows how much was read before the error was raised. "icon.title.x" fails at
    // 10, the end of "title", while "Gallery::Image::width" fails at 21, its full length, because
    // the qualified name is read before the cast is judged. A method is looked up after its
    // argument list is read, as the arguments take part in the choice: "mediaAssoc.foo()" fails at
    // 16, behind the closing parenthesis.
    const Case cases[] = {
        {"cast to the class itself", &mediaDomain, "Media::title", IEX_PARSE, PARSE,
         "Casted class name is not found: Media", 12},
        {"qualified cast to a descendant", &mediaDomain, "Gallery::Image::width", IEX_PARSE, PARSE,
         "Casted class name is not found: Gallery::Image", 21},
        {"cast to an unrelated class", &folderDomain, "Media::title", IEX_PARSE, PARSE,
         "Casted class name is not found: Media", 12},
        {"unknown role", &folderDomain, "nothing", IEX_PARSE, ASSOC, "No association found: nothing", 7},
        {"unknown role with a cast", &mediaDomain, "Image::nothing.x", IEX_PARSE, ASSOC,
         "No association found: Image::nothing", 14},
        {"field in the middle of a path", &folderDomain, "icon.title.x", IEX_PARSE, ASSOC,
         "No association found: title", 10},
        {"roleAssoc for a missing role", &folderDomain, "fooAssoc.name", IEX_PARSE, ASSOC,
         "No association found: fooAssoc", 8},
        {"field of the class behind roleAssoc", &folderDomain, "mediaAssoc.title", IEX_PARSE, ASSOC,
         "No association found: title", 16},
        {"parentAssoc without an association", &imageDomain, "parentAssoc", IEX_PARSE, ASSOC,
         "No association found: parentAssoc", 11},
        {"parentAssoc after another step", &mediaDomain, "folder.parentAssoc", IEX_PARSE, ASSOC,
         "Accessing parent is aloowed just at the beginning of a term path: parentAssoc", 18},
        {"parentAssoc on association objects", &placementDomain, "parentAssoc", IEX_PARSE, ASSOC,
         "There is no parent Association on an association item.", 11},
        {"association after parentAssoc", &mediaDomain, "parentAssoc.folder", IEX_PARSE, ASSOC,
         "Association access after a parent access is not allowd: folder", 18},
        {"method after parentAssoc", &mediaDomain, "parentAssoc.isNull()", IEX_PARSE, PARSE,
         "A method call after a parent access is not allowd: isNull", 19},
        {"unknown method", &folderDomain, "mediaAssoc.foo()", IEX_PARSE, PARSE, "No method found: foo",
         16},
        {"min on class objects", &folderDomain, "media.min(2)", IEX_PARSE, PARSE,
         "No method found: min", 12},
        {"min without its argument", &folderDomain, "mediaAssoc.min()", IEX_PARSE, PARSE,
         "No method found: min", 16},
        {"min with a double", &folderDomain, "mediaAssoc.min(2.5)", IEX_PARSE, PARSE,
         "No method found: min", 19},
        {"min with a string", &folderDomain, "mediaAssoc.min(\"2\")", IEX_PARSE, PARSE,
         "No method found: min", 19},
        {"min with two arguments", &folderDomain, "mediaAssoc.min(1, 2)", IEX_PARSE, PARSE,
         "No method found: min", 20},
        {"all with an argument", &folderDomain, "mediaAssoc.all(1)", IEX_PARSE, PARSE,
         "No method found: all", 17},
        {"unclosed argument list", &folderDomain, "mediaAssoc.min(2", IEX_PARSE, PARSE,
         "Closing parentheses excepted )", 16},
        {"unclosed filter", &folderDomain, "mediaAssoc.min(2)[position < 3", IEX_PARSE, FILTER,
         "Closing squared bracket excepted ']'", 30},
        {"unclosed filter of an association step", &folderDomain, "media[title == \"b\"", IEX_PARSE,
         FILTER, "Closing squared bracket excepted ']'", 18},
        {"quantity method as argument", &folderDomain, "mediaAssoc.min(childrenAssoc.min(1))",
         IEX_INTERNAL, ARGS, "term as argument contains a quantity method call", -1},
        {"quantity method inside an arithmetic argument", &folderDomain,
         "mediaAssoc.min(1 * childrenAssoc.exact(1))", IEX_PARSE, "FwTerm::parsePrimary",
         "Term types must be numeric", 41},
        {"missing argument after a comma", &folderDomain, "mediaAssoc.min(1,)", IEX_INTERNAL, ARGS,
         "term is not available", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        try {
            // Held by a unique_ptr so that a term which parses against expectation is freed after
            // it has been reported.
            std::unique_ptr<FwTerm> term(
                FwTerm::parseTerm(s.ctx.get(), tokenizer, const_cast<Domain *>(c.domain)));
            ADD_FAILURE() << "parsed " << (term ? term->toString() : std::string("nothing"));
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), c.kind);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.function(), c.function);
            // Two kinds of error are told apart. Those without a position name the path term's own
            // source file and have no arguments; those with one name the general term source file
            // and carry the position as their single argument.
            if (c.pos < 0) {
                EXPECT_EQ(e.file(), "src/tessary/fwpathterm");
                EXPECT_TRUE(e.args().empty());
            } else {
                EXPECT_EQ(e.file(), "src/tessary/fwterm");
                // Fatal, since the next lines index the first argument.
                ASSERT_EQ(e.args().size(), 1u);
                EXPECT_EQ(e.args()[0].type(), IV_UINT);
                EXPECT_EQ(e.args()[0].toInt(), c.pos);
            }
        }
    }
}

// A field step ends the path: what follows is left to the caller.
TEST_F(FwPathTermTest, FieldStepLeavesAFollowingBracketUnread)
{
    // The same bracket after an association step would open a filter, as in "media[title ==
    // \"b\"]". After a field it is not part of the path, so parsing succeeds and leaves it as the
    // current character.
    FwTokenizer tokenizer("icon.title[x]");
    std::unique_ptr<FwTerm> term(FwTerm::parseTerm(s.ctx.get(), tokenizer, &folderDomain));
    ASSERT_TRUE(term);
    EXPECT_EQ(term->toString(), "icon.title");
    // Ten is the length of "icon.title", so the bracket has been looked at but not consumed.
    EXPECT_EQ(tokenizer.pos(), 10u);
    EXPECT_EQ(tokenizer.currChar(), '[');
}

// Values of paths on the fixture graph, with the null value wherever a step
// finds no data.
TEST_F(FwPathTermTest, EvaluatesOnTheGraph)
{
    auto aInF1 = linkA->classObject(); // a as reached from f1, with its parent link
    // A precondition of the parentAssoc row: the value "2:1" expected there is the position of
    // linkA, which is found only through the object's parent link. The plain object a has no such
    // link and gives "0:".
    ASSERT_EQ(aInF1->parentAssoc(), linkA);
    // Has a class but no core, which differs from a null pointer; both must yield the null value
    // and not an error.
    auto nullFolder = FwClassObject::CreateRef(s.ctx, s.folder);
    struct Case {
        const char *name;
        const Domain *domain;
        const char *text;
        // The base type lets a row start from a class object or from an association object such as
        // linkB.
        std::shared_ptr<FwObject> object;
        const char *value; // "type:text"
    };
    // A to-many role yields a value only when exactly one object is left: "media.title" is "9:d"
    // on f2 but "0:" on f1, which has three media. The filter works before that count, so
    // media[title == "b"].title on f1 narrows three to one and gives "9:b". With several steps
    // each result is the start of the next: "children.media.title" goes from f1 to f2 to d.
    const Case cases[] = {
        {"own field", &folderDomain, "name", f1, "9:root"},
        {"ID", &folderDomain, "ID", f1, "3:100"},
        {"owner ids", &folderDomain, "user_owner_id", f1, "2:0"},
        {"to-one role", &folderDomain, "icon.title", f1, "9:a"},
        {"field of a subclass through a role", &folderDomain, "icon.width", f1, "2:640"},
        {"to-many role with one object", &folderDomain, "media.title", f2, "9:d"},
        {"to-many role with three objects", &folderDomain, "media.title", f1, "0:"},
        {"to-many role with no object", &folderDomain, "media.title", f3, "0:"},
        {"to-one role with no object", &folderDomain, "icon.title", f3, "0:"},
        {"two steps", &folderDomain, "children.media.title", f1, "9:d"},
        {"back over the reverse link", &folderDomain, "children.parent.name", f1, "9:root"},
        {"reverse link of a one-to-many association", &mediaDomain, "folder.name", a, "9:root"},
        {"association object field", &folderDomain, "mediaAssoc.position", f2, "2:7"},
        {"association objects, several", &folderDomain, "mediaAssoc.position", f1, "0:"},
        {"filter leaves one of three", &folderDomain, "media[title == \"b\"].title", f1, "9:b"},
        {"filter leaves none", &folderDomain, "media[title == \"x\"].title", f1, "0:"},
        {"filter on association objects", &folderDomain, "mediaAssoc[position == 3].Media.title", f1,
         "9:c"},
        {"class at the end of association objects", &placementDomain, "Media.title", linkB, "9:b"},
        {"association object field in its own domain", &placementDomain, "position", linkC, "2:3"},
        {"class at end 1 of an association type", &imageDomain, "placement.Media.title", r, "9:a"},
        {"field of the association type reached", &imageDomain, "placement.position", r, "2:1"},
        {"cast on a matching object", &mediaDomain, "Image::width", a, "2:640"},
        {"cast on another subclass", &mediaDomain, "Image::width", c, "0:"},
        {"cast before a role on another subclass", &mediaDomain, "Image::iconOf.name", c, "0:"},
        {"cast before a role", &mediaDomain, "Image::iconOf.name", a, "9:root"},
        {"double field", &mediaDomain, "Video::duration", c, "5:1.5"},
        {"parentAssoc", &mediaDomain, "parentAssoc.position", aInF1, "2:1"},
        {"parentAssoc on an object reached without link", &mediaDomain, "parentAssoc.position", a,
         "0:"},
        {"field of an unrelated class", &folderDomain, "name", a, "0:"},
        {"role of an unrelated class", &folderDomain, "icon.title", a, "0:"},
        {"object without core", &folderDomain, "name", nullFolder, "0:"},
        {"role on an object without core", &folderDomain, "icon.title", nullFolder, "0:"},
        {"ID of an object without core", &folderDomain, "ID", nullFolder, "0:"},
        {"no object", &folderDomain, "icon.title", nullptr, "0:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwPathTerm> path = parse(*c.domain, c.text);
        ASSERT_TRUE(path);
        // The start object may be null here; the last row passes none and expects the null value.
        EXPECT_EQ(valueText(path->value(c.object)), c.value);
    }
}

// Quantity methods on f1's three placements (positions 1, 2, 3), on f3
// without any, and on class objects.
TEST_F(FwPathTermTest, QuantityMethodsCountTheReachedObjects)
{
    // Serves the last row, where the start object is reached through its link and the role back to
    // the folder must still be found.
    auto aInF1 = linkA->classObject();
    struct Case {
        const char *name;
        const Domain *domain;
        const char *text;
        std::shared_ptr<FwObject> object;
        const char *value;
    };
    // Two filters can apply. The one on the association step decides which objects are reached,
    // the one behind the method which of those pass. On f1, [position < 3] behind the method
    // passes 2 of 3, so all and min(3) are false while min(2) and exact(2) are true. In
    // "mediaAssoc[position > 1].all()[position > 2]" the step leaves positions 2 and 3, and only 3
    // passes, so all is false. With nothing reached, as on f3, all is true.
    const Case cases[] = {
        {"min below the count", &folderDomain, "mediaAssoc.min(2)", f1, "6:true"},
        {"min at the count", &folderDomain, "mediaAssoc.min(3)", f1, "6:true"},
        {"min above the count", &folderDomain, "mediaAssoc.min(4)", f1, "6:false"},
        {"max below the count", &folderDomain, "mediaAssoc.max(2)", f1, "6:false"},
        {"max at the count", &folderDomain, "mediaAssoc.max(3)", f1, "6:true"},
        {"exact", &folderDomain, "mediaAssoc.exact(3)", f1, "6:true"},
        {"exact off by one", &folderDomain, "mediaAssoc.exact(2)", f1, "6:false"},
        {"all without filter", &folderDomain, "mediaAssoc.all()", f1, "6:true"},
        {"isNull with objects", &folderDomain, "mediaAssoc.isNull()", f1, "6:false"},
        {"argument computed on the start object", &folderDomain, "mediaAssoc.exact(1 + 2)", f1,
         "6:true"},
        {"filter fails one: all", &folderDomain, "mediaAssoc.all()[position < 3]", f1, "6:false"},
        {"filter fails one: min(3)", &folderDomain, "mediaAssoc.min(3)[position < 3]", f1, "6:false"},
        {"filter fails one: min(2)", &folderDomain, "mediaAssoc.min(2)[position < 3]", f1, "6:true"},
        {"filter fails one: exact(2)", &folderDomain, "mediaAssoc.exact(2)[position < 3]", f1,
         "6:true"},
        {"filter fails one: max(1)", &folderDomain, "mediaAssoc.max(1)[position < 3]", f1, "6:false"},
        {"filter passes all: all", &folderDomain, "mediaAssoc.all()[position > 0]", f1, "6:true"},
        {"filter passes none: isNull", &folderDomain, "mediaAssoc.isNull()[position > 3]", f1,
         "6:true"},
        {"filter of the association step counts for all", &folderDomain,
         "mediaAssoc[position > 1].all()[position > 2]", f1, "6:false"},
        {"filter of the association step narrows the count", &folderDomain,
         "mediaAssoc[position > 1].exact(2)", f1, "6:true"},
        {"no object: isNull", &folderDomain, "mediaAssoc.isNull()", f3, "6:true"},
        {"no object: exact(0)", &folderDomain, "mediaAssoc.exact(0)", f3, "6:true"},
        {"no object: min(1)", &folderDomain, "mediaAssoc.min(1)", f3, "6:false"},
        {"no object: max(0)", &folderDomain, "mediaAssoc.max(0)", f3, "6:true"},
        {"no object: all", &folderDomain, "mediaAssoc.all()", f3, "6:true"},
        {"isNull of class objects", &folderDomain, "media.isNull()", f1, "6:false"},
        {"isNull with a filter on class fields", &folderDomain, "media.isNull()[title == \"b\"]", f1,
         "6:false"},
        {"isNull with a filter none passes", &folderDomain, "media.isNull()[title == \"x\"]", f1,
         "6:true"},
        {"isNull of a to-one role", &folderDomain, "icon.isNull()", f3, "6:true"},
        {"isNull after a cast on another subclass", &mediaDomain, "Image::iconOf.isNull()", c, "6:true"},
        {"isNull after a cast, linked", &mediaDomain, "Image::iconOf.isNull()", a, "6:false"},
        {"isNull after a cast, unlinked", &mediaDomain, "Image::iconOf.isNull()", b, "6:true"},
        {"a step before finds several objects", &folderDomain, "media.folder.isNull()", f1, "0:"},
        {"a step before finds one object", &folderDomain, "children.mediaAssoc.exact(1)", f1, "6:true"},
        {"on the object reached with its link", &mediaDomain, "folder.isNull()", aInF1, "6:false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwPathTerm> path = parse(*c.domain, c.text);
        ASSERT_TRUE(path);
        // Tells false from null. "media.folder.isNull()" on f1 gives "0:" and not a truth value,
        // because the step before the last one reaches three objects; several are accepted only in
        // the step the method counts.
        EXPECT_EQ(valueText(path->value(c.object)), c.value);
    }
}

// A path ending in an association gives the one object reached as an object
// value; valueLimited stops after the given number of steps, and a field
// step gives a reference to the attribute.
TEST_F(FwPathTermTest, ObjectValuesAndLimitedEvaluation)
{
    std::unique_ptr<FwPathTerm> path = parse(folderDomain, "icon.title");
    ASSERT_TRUE(path);

    // Stops after the association step, so the result is the object the field would have been read
    // from.
    const IVariantEx object = path->valueLimited(f1, 1);
    ASSERT_EQ(object.type(), IV_OBJECT);
    std::shared_ptr<IObject> facade = object.toObject();
    // Fatal, as the facade is dereferenced below.
    ASSERT_TRUE(facade);
    EXPECT_TRUE(std::dynamic_pointer_cast<IClassObject>(facade));
    auto node = std::dynamic_pointer_cast<FwObject>(facade->getNode$());
    ASSERT_TRUE(node);
    // Compares the cores and not the nodes: an object reached over a link can be a node of its
    // own, with its parent link, on the same data.
    EXPECT_EQ(node->activeObjCore(), a->objCore());

    const IVariantEx reference = path->valueLimited(f1, 2);
    ASSERT_EQ(reference.type(), IV_POINTER);
    // Points at the attribute inside a's core, not at a copy, so it is only usable while that core
    // exists. value() on the same path gives the plain text "9:a" instead.
    EXPECT_EQ(reference.toPointer(), a->objCore()->attribute(s.title->positionAll()));
    EXPECT_EQ(valueText(path->valueLimited(f1, 99)), valueText(reference)) << "clipped to the steps";
    // With no steps allowed there is no result, not even the start object.
    EXPECT_EQ(valueText(path->valueLimited(f1, 0)), "0:");

    // The raw step value is the same reference.
    const auto *field = static_cast<const FwFieldPathTermItem *>(path->pathTermItem(1));
    // A step can be evaluated alone if it gets the object it applies to: here a itself, which the
    // first step would have delivered from f1.
    EXPECT_EQ(field->value(a).toPointer(), reference.toPointer());
    // An index outside the path, past the end or negative, gives a null pointer.
    EXPECT_EQ(path->pathTermItem(2), nullptr);
    EXPECT_EQ(path->pathTermItem(-1), nullptr);

    // An association ending in several objects gives no object value.
    std::unique_ptr<FwPathTerm> many = parse(folderDomain, "media");
    ASSERT_TRUE(many);
    // Both counts other than one lead to the same null value: f1 has three media, f3 has none, and
    // f2 with its single medium gives an object.
    EXPECT_EQ(valueText(many->value(f1)), "0:");
    EXPECT_EQ(valueText(many->value(f3)), "0:");
    EXPECT_EQ(many->value(f2).type(), IV_OBJECT);

    // The facade of ITerm evaluates through the object's node.
    const ITerm &term = *path;
    // The interface takes the facade of an object, so f1 is wrapped first; the result must match
    // what the same path gives on the node.
    EXPECT_EQ(valueText(term.value(IObject::fromFwNode(f1))), "9:a");
}

// Writing through a path: the target is the object the path without its
// last step reaches.
TEST_F(FwPathTermTest, SetValueWritesTheFieldThePathEndsIn)
{
    // Separates the object the path starts from and the object that must have changed, so that a
    // write landing on the wrong object is noticed.
    struct Case {
        const char *name;
        const Domain *domain;
        const char *text;
        std::shared_ptr<FwObject> object;
        IVariantEx value;
        bool changed;
        std::shared_ptr<FwObject> target; // the object whose field is read back
        const char *readBack;             // path read back on `target`
        const char *after;                // its value afterwards
    };
    // The rows run in order on one graph and their writes remain. The second row uses f2, whose
    // name is still "sub", to get a write that changes nothing and returns false. For
    // "children.media.title" the path without its last step goes from f1 to f2 to d, so d is the
    // target.
    const Case cases[] = {
        {"own field", &folderDomain, "name", f1, IVariantEx("renamed"), true, f1, "name", "9:renamed"},
        {"same value again", &folderDomain, "name", f2, IVariantEx("sub"), false, f2, "name", "9:sub"},
        {"through a to-one role", &folderDomain, "icon.title", f1, IVariantEx("icon"), true, a, "title",
         "9:icon"},
        {"through two steps", &folderDomain, "children.media.title", f1, IVariantEx("deep"), true, d,
         "title", "9:deep"},
        {"association object field", &folderDomain, "mediaAssoc.position", f2, IVariantEx(8), true,
         linkD, "position", "2:8"},
        {"cast field", &mediaDomain, "Image::width", b, IVariantEx(1024), true, b, "Image::width",
         "2:1024"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwPathTerm> path = parse(*c.domain, c.text);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->setValue(c.object, c.value), c.changed);
        // The read-back path starts at the target itself, so its first name must be looked up on
        // the target's type: the association for linkD, Folder for f1 and f2, and Media for the
        // remaining ones.
        const Domain &readDomain = c.target == linkD ? placementDomain
                                   : c.target == f1 || c.target == f2 ? folderDomain
                                                                      : mediaDomain;
        // Read through a separate path that starts at the target, so the check does not depend on
        // the steps that were used for writing.
        std::unique_ptr<FwPathTerm> back = parse(readDomain, c.readBack);
        ASSERT_TRUE(back);
        EXPECT_EQ(valueText(back->value(c.target)), c.after);
    }

    // Through the ITerm facade.
    std::unique_ptr<FwPathTerm> path = parse(folderDomain, "icon.title");
    ASSERT_TRUE(path);
    const ITerm &term = *path;
    // The title of a is "icon" by now, from the third row above, so this write is a real change
    // and returns true.
    EXPECT_TRUE(term.setValue(IObject::fromFwNode(f1), IVariantEx("facade")));
    EXPECT_EQ(valueText(path->value(f1)), "9:facade");
}

// A write can be refused for three reasons: the path itself has no writable field at its end, the
// graph does not lead to exactly one target, or the target's core rejects the field. The first two
// are reported by setValue of the path, the third by FwObjCore.
TEST_F(FwPathTermTest, SetValueRefusesWhatCannotBeWritten)
{
    struct Case {
        const char *name;
        const Domain *domain;
        const char *text;
        std::shared_ptr<FwObject> object;
        IExceptionType kind;
        const char *function;
        const char *message;
    };
    const char *const SET = "FwPathTerm::setValue";
    // The outcome can depend on the start object: "icon.title" is writable from f1, as the test
    // before shows, but not from f3, which has no icon. "Image::width" on the video c raises an
    // error when written, whereas reading it gives the null value.
    const Case cases[] = {
        {"ID", &folderDomain, "ID", f1, IEX_MISSING_ARGUMENT, SET, "ID cannot be changed"},
        {"ID through a role", &folderDomain, "icon.ID", f1, IEX_MISSING_ARGUMENT, SET,
         "ID cannot be changed"},
        {"path ending in an association", &folderDomain, "icon", f1, IEX_MISSING_ARGUMENT, SET,
         "Term is not changeable"},
        {"path ending in a method", &folderDomain, "mediaAssoc.isNull()", f1, IEX_MISSING_ARGUMENT,
         SET, "Term is not changeable"},
        {"role reaching three objects", &folderDomain, "media.title", f1, IEX_MISSING_ARGUMENT, SET,
         "Term is not changeable"},
        {"role reaching no object", &folderDomain, "icon.title", f3, IEX_MISSING_ARGUMENT, SET,
         "Term is not changeable"},
        {"no object", &folderDomain, "name", nullptr, IEX_MISSING_ARGUMENT, SET,
         "Term is not changeable"},
        {"updateTS", &folderDomain, "updateTS", f1, IEX_INTERNAL, "FwObjCore::setValue",
         "Field UpdateTS cannot be changed"},
        {"field the target does not have", &mediaDomain, "Image::width", c, IEX_BAD_INDEX,
         "FwObjCore::setValue", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwPathTerm> path = parse(*c.domain, c.text);
        ASSERT_TRUE(path);
        // One value serves all rows, string fields included, since each row is refused for its
        // path or its target and not for the value.
        const IException e = graphfixture::thrown([&] { path->setValue(c.object, IVariantEx(1)); });
        EXPECT_EQ(e.type(), c.kind);
        EXPECT_EQ(e.message(), c.message);
        // Compares pointers, not text, so a row must use the SET constant itself to have function,
        // file and arguments checked. For the rows raised in FwObjCore, kind and message are
        // compared.
        if (c.function == SET) {
            EXPECT_EQ(e.function(), c.function);
            EXPECT_EQ(e.file(), "src/tessary/fwpathterm");
            EXPECT_TRUE(e.args().empty());
        }
    }
}

// The history list of the attribute a path ends in.
TEST_F(FwPathTermTest, AttrHistListOfTheReachedAttribute)
{
    auto history = std::make_shared<FwAttrHistList>();
    // Set on one attribute only, a's title, so a list found through any other path would come from
    // the wrong attribute.
    a->objCore()->attribute(s.title->positionAll())->setAttrHistList(history);
    struct Case {
        const char *name;
        const char *text;
        std::shared_ptr<FwObject> object;
        std::shared_ptr<IAttrHistList> expected;
    };
    // A null expectation covers two situations: a field is reached but has no list, as for "name"
    // on f1, or the path reaches no object, as for "icon.title" on f3, which has no icon.
    const Case cases[] = {
        {"through a role", "icon.title", f1, history},
        {"attribute without history", "name", f1, nullptr},
        {"ID", "icon.ID", f1, nullptr},
        {"owner id", "user_owner_id", f1, nullptr},
        {"no object reached", "icon.title", f3, nullptr},
        {"object without core", "icon.title", FwClassObject::CreateRef(s.ctx, s.folder), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwPathTerm> path = parse(folderDomain, c.text);
        ASSERT_TRUE(path);
        // Equality of shared pointers is identity, so the very list set above must come back, not
        // one with the same content.
        EXPECT_EQ(path->attrHistList(c.object), c.expected);
    }
}

// A clone has the same steps, print and values, and none of the owner's
// names.
TEST_F(FwPathTermTest, CloneCopiesStepsFiltersAndArguments)
{
    // Chosen so that each part a clone must copy occurs: a method argument, a filter behind a
    // method, a filter on an association step, and flags such as those for roleAssoc and the class
    // at the end.
    const char *const texts[] = {
        "mediaAssoc.min(2)[position < 3]",
        "mediaAssoc[position > 1].Media.title",
        "children[name == \"sub\"].media.title",
        "icon.width",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        std::unique_ptr<FwPathTerm> path = parse(folderDomain, text);
        ASSERT_TRUE(path);
        // Set before cloning, so that empty names on the copy show they were left out and not
        // merely never set.
        path->setName("name");
        path->setAlias("alias");
        std::unique_ptr<FwTerm> copy(path->clone());
        ASSERT_EQ(copy->fwType(), T_PATH_TERM);
        const auto &clone = static_cast<const FwPathTerm &>(*copy);
        EXPECT_EQ(structure(clone), structure(*path));
        EXPECT_EQ(clone.toString(), path->toString());
        EXPECT_EQ(clone.name(), "");
        EXPECT_EQ(clone.alias(), "");
        std::vector<std::string> values;
        // Three start objects give different results for one text. For "mediaAssoc.min(2)[position
        // < 3]", f1 has two passing placements and gives true, while f2 with its one at position 7
        // and f3 with none give false.
        for (const auto &object : {f1, f2, f3})
            values.push_back(valueText(path->value(object)));
        // The clone owns its own steps, filters and arguments: it works on
        // after the original is gone.
        path.reset();
        std::vector<std::string> cloneValues;
        for (const auto &object : {f1, f2, f3})
            cloneValues.push_back(valueText(clone.value(object)));
        EXPECT_EQ(cloneValues, values);
    }
}

// Steps built by hand, as the server's translation and tests of other parts
// do.
TEST_F(FwPathTermTest, BuildsPathsStepByStep)
{
    // A path without steps must be usable: it has no type, is not changeable, prints as nothing
    // and gives the null value.
    FwPathTerm path;
    EXPECT_EQ(path.count(), 0);
    EXPECT_EQ(path.type(), 0);
    EXPECT_FALSE(path.changeable());
    EXPECT_EQ(valueText(path.value(f1)), "0:");
    EXPECT_EQ(path.toString(), "");

    // The raw pointer is kept for the checks that follow and is then handed to the path; the test
    // does not delete it.
    auto *step = new FwAssocPathTermItem(s.ctx.get(), s.folderIcon, 1);
    // End 1 of FolderIcon is the class the step leads to, Image, and the owner is the class it
    // starts from, Folder.
    EXPECT_EQ(step->clazz(), s.image);
    EXPECT_EQ(step->ownerTypeEx(), s.folder);
    EXPECT_EQ(step->serviceCtx(), s.ctx.get());
    path.addPathTermItem(step);
    // Adding a null step has no effect, which the count of 2 below confirms.
    path.addPathTermItem(nullptr);
    path.addPathTermItem(new FwFieldPathTermItem(s.width, IST_CLASS));
    EXPECT_EQ(path.count(), 2);
    EXPECT_EQ(path.toString(), "icon.width");
    EXPECT_EQ(valueText(path.value(f1)), "2:640");

    // The search goes by name and includes inherited methods: "exact" is found through FolderMedia
    // although it is declared on s.iAssocObject, as ownerTypeEx() shows below.
    std::vector<FwMethod *> methods;
    s.folderMedia->rfindMethodsAllByName("exact", methods);
    ASSERT_EQ(methods.size(), 1u);
    FwMethodPathTermItem call(methods[0]);
    // Records the type the call is made on, which can differ from the type that declares the
    // method. As it is an association here, clazz() has no class to return.
    call.setTypeEx(s.folderMedia);
    EXPECT_EQ(call.compWithParam(methods[0]), -1) << "no argument for one parameter";
    call.addArgument(new FwLiteralTerm(IVariantEx(2)));
    // Zero means that the arguments fit the parameters: one integer literal for one parameter. The
    // call before had no argument yet, and a null method never fits.
    EXPECT_EQ(call.compWithParam(methods[0]), 0);
    EXPECT_EQ(call.compWithParam(nullptr), -1);
    EXPECT_EQ(call.argument(0)->toString(), "2");
    EXPECT_EQ(call.argument(1), nullptr);
    EXPECT_EQ(call.ownerTypeEx(), s.iAssocObject);
    EXPECT_EQ(call.clazz(), nullptr) << "looked up on an association";
    EXPECT_EQ(call.paramTypeEx(), nullptr);
    EXPECT_EQ(call.type(), IV_BOOL);
    EXPECT_EQ(call.toString(), "exact(2)");

    // Evaluated on a set of objects given by the caller, filtered in place.
    std::vector<std::shared_ptr<FwObject>> objects{linkA, FwClassObject::CreateRef(s.ctx, s.media), linkB};
    // The caller supplies the reached objects, so no association step runs. Of the three, the one
    // without a core is dropped and linkA and linkB remain, which makes exact(2) true. The vector
    // itself is shortened, so a caller that still needs the full set must pass a copy.
    EXPECT_EQ(valueText(call.value(f1, objects)), "6:true");
    EXPECT_EQ(objects.size(), 2u) << "the object without core is removed";
}
