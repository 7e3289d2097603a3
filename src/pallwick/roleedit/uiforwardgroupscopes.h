// forwardGroupScopes: passes a group's changed permission scopes on to the
// groups below it, recording one change entry per group whose scopes change.
#pragma once

#include "pallwick/pallwick_export.h"

class FwGroup;
class FwRole;
class FwSyncEntries;

/// `group` is the stored group whose scopes changed; `source` holds its new
/// permission scopes. The members of a group are its sub groups, then the
/// groups linked to it as other sub groups. Each group reached from `group`
/// is visited once: it takes the scopes forwarded from every parent visited
/// before it (FwScopeV::forward) and then passes its own result on. A parent
/// is visited before its members except where group links form a cycle;
/// scopes are never forwarded into `group` itself nor into a group already
/// visited, so every walk ends. Every group whose scopes change gets one 'U'
/// entry (old and new local copy, system schema version 1) appended to
/// `entries`, in the order the changes were first found. Nothing is sent.
PALLWICK_EXPORT void forwardGroupScopes(FwGroup *group, FwRole *source, FwSyncEntries *entries);
