// The signage schema: the classes, associations and fields of the signage
// client's objects (media library, templates, playlists with their timed
// items, schedules, platforms and devices), all in the root package.
//
// The one definition serves three programs: the host tool that generates the
// client's model classes from it, the seeding of a new service, and the tests
// that compare a service's stored schema with it. Type ids are not chosen
// here: every element takes the hash of its qualified name when its tree is
// prepared, so the generated constants, the seeded service and this tree
// agree by construction.
#pragma once

#include <string>

class FwPackage;
class IPackage;

namespace signageschema {

/// Adds the signage schema to `root`, the root package of a service context
/// that holds only the built-in classes (IClassObject, IAssocObject), and
/// prepares the tree. The new elements carry positive ids counting up from
/// 1, so that FwPackage::schemaToSyncEntries exports every one of them.
/// Throws IException kind 0 when `root` lacks a built-in class.
void build(FwPackage *root);

/// A text of the user schema below `root` (every package, class, field,
/// association and generalization that is not built in, with names, value
/// types, parents, ends, roles and multiplicities, sorted), one element per
/// line. Two trees hold the same schema exactly when their texts are equal;
/// ids and type ids are left out, they differ between a local tree and a
/// stored one. Empty when `root` holds only built-in elements.
std::string describe(const IPackage *root);

} // namespace signageschema
