// forwardGroupScopes: passes a group's changed permission scopes on to its
// sub groups, level by level, recording one change entry per sub group
// whose scopes change.
#pragma once

#include "pallwick/pallwick_export.h"

class FwGroup;
class FwRole;
class FwSyncEntries;

/// `group` is the stored group whose scopes changed; `source` holds its new
/// permission scopes. For each member (sub groups, then groups linked as
/// other sub groups) whose forwarded copy changes, a 'U' entry (old and new
/// local copy, system schema version 1) is appended to `entries` and the
/// descent continues below it. Nothing is sent.
PALLWICK_EXPORT void forwardGroupScopes(FwGroup *group, FwRole *source, FwSyncEntries *entries);
