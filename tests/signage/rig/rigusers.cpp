/*
 * Builds permission scopes from the service's schema and stores a group with one user in it.
 * permissionScopes first gathers scope texts from the classes, their associations and a fixed list
 * of graph trees, then turns each text into a scope and sets the permissions on every item of its
 * tree. A caller hands the result to a group with setPermScopes before the group is saved, as
 * addGroupWithUser does with the scopes it is given.
 */
#include "rig/rigusers.h"

#include "signageseed.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"

#include "cmhash.h"

#include <vector>

namespace rig {

std::shared_ptr<FwScopeV> permissionScopes(const std::shared_ptr<IServiceCtx> &ctx, IFieldPerm fields,
                                           const std::function<INodePerm(const std::string &)> &nodesFor)
{
    auto *root = dynamic_cast<FwServiceCtx *>(ctx.get())->fwRootPackage();
    // A class by its name; an association as its end-0 class's navigation to
    // it ("Folder::MediaAssoc"), with the associations that hang on it as
    // sub items ("Platform::PlaylistAssoc{Schedule}").
    std::vector<std::string> names;
    for (int c = 0; c < root->classCount(); ++c) {
        const IClass *clazz = root->clazz(c);
        // Classes with negative ids, such as IClassObject (-2), get no scope of their own.
        if (clazz->id() < 0)
            continue;
        names.push_back(clazz->name());
        for (int a = 0; a < clazz->associationCount(); ++a) {
            const IAssociation *association = clazz->association(a);
            // Only the class at end 0 names the association, so the class at the other end does
            // not add it a second time.
            if (association->typeEx(0) != clazz)
                continue;
            std::string name = clazz->name() + "::" + association->role(1) + "Assoc";
            std::string subItems;
            // For Platform's association with role "Playlist" and one sub association with role
            // "Schedule", `name` is "Platform::PlaylistAssoc" and `subItems` is "Schedule", giving
            // "Platform::PlaylistAssoc{Schedule}". Further roles are joined with ", ".
            for (int b = 0; b < association->associationCount(); ++b)
                subItems += (subItems.empty() ? "" : ", ") + association->association(b)->role(1);
            names.push_back(subItems.empty() ? name : name + "{" + subItems + "}");
        }
    }
    // Permissions pass from a saved graph's root down its scope tree, so the
    // graphs the client saves get their trees too.
    const std::string items =
        "{MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}, "
        "NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, "
        "BeginSyncRef, EndSyncRef, Schedule{Event}}, ItemSchedule{Event}}}";
    names.push_back("Folder{Media, childFolder*{Media}}");
    names.push_back("Playlist{PlaylistItem" + items + "}");
    names.push_back("Template{Playlist{PlaylistItem" + items + "}}");
    names.push_back("Platform{PlaylistAssoc{Playlist,Schedule{Event}}}");
    names.push_back("Device{Playlist, Platform, Status, Apk, PowerOnOff{Event}}");
    names.push_back("Schedule{Event}");
    auto scopes = std::make_shared<FwScopeV>();
    for (const std::string &name : names) {
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(ctx, name));
        scope->setName(name);
        scope->setScopeType('P');
        // Compares the whole text, so only the scopes of these three classes themselves become
        // read-only. A longer text that mentions one of them, such as the Device tree with Apk in
        // it, keeps `fields` and `nodes` on all its items.
        const bool readOnly = name == "Apk" || name == "WebAddOn" || name == "AddOn";
        const INodePerm nodes = nodesFor(name);
        // Walks the scope's tree with an explicit stack, since permissions are set item by item:
        // for "Schedule{Event}" the sub item needs its own grant as well as the root.
        std::vector<FwScopeItem *> items{scope->fwRootScopeItem().get()};
        while (!items.empty()) {
            FwScopeItem *item = items.back();
            items.pop_back();
            item->setNodePerm(readOnly ? INP_NONE : nodes);
            item->fwRootScopeItemAttr()->setFieldPerm("*", readOnly ? IFP_READ : fields);
            for (const auto &sub : item->subScopeItems())
                items.push_back(sub.get());
        }
        scopes->addScope(scope);
    }
    return scopes;
}

// Leaves `admin` signed in whether the save succeeds or throws; signing out is up to the caller.
// Group, user and membership go to the server in one saveRoles_i call.
void addGroupWithUser(const Connection &admin, const std::string &group, const std::shared_ptr<FwScopeV> &scopes,
                      const std::string &user, const std::string &password)
{
    auto *ctx = dynamic_cast<FwServiceCtx *>(admin.serviceCtx.get());
    FwRoleContext *roles = ctx->fwRoleContext();
    const std::string salt = "cmlnLXNhbHQ=";
    FwSyncEntries entries;
    auto add = [&](FwSchema *element) { entries.add(new FwSyncEntry(nullptr, element, 'N', 1)); };
    auto *made = new FwGroup(ctx, FwSchema::newId(), group, roles->rootGroup(), true);
    made->setPermScopes(scopes);
    add(made);
    // The digest is taken over the password followed by the salt, and the same salt is stored with
    // the user.
    auto *member = new FwUser(ctx, FwSchema::newId(), user, sha256_base64(password + salt), salt, true);
    add(member);
    add(new FwGroupUser(ctx, FwSchema::newId(), "", made, member, true));
    IServerTask task;
    signageseed::boundServer(task, ctx)->saveRoles_i(&task, std::dynamic_pointer_cast<FwSession>(admin.session),
                                                     entries);
}

} // namespace rig
