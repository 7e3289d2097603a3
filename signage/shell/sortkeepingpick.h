// Sorting the node view a list shows while the person has picked rows in
// it. The node view reorders its rows in place and tells the list no more
// than that every row changed, so the list's selection would stay on the
// same rows, now showing other objects, while the actions, the menus and
// the previews beside the list go on with the objects picked before.
#pragma once

#include <string>

class INodeViewList;

/// Sorts the node view `list` shows by `orderBy` (INodeView::sortByTerms;
/// empty: the collection's own order) and picks the objects picked before
/// again on the rows they now stand on, with one selection change, so the
/// list reports its pick as a click does. Nothing without a node view.
/// Throws what sortByTerms throws, before the pick changes. GUI thread only.
void sortKeepingPick(INodeViewList *list, const std::string &orderBy);
