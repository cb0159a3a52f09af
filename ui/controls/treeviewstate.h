#pragma once
// What a tree frame remembers of its tree while it rebuilds the nodes: expanded,
// selected, focused and top node, each by the node's GUID. No Qt here.

#include "core/dataset.h"
#include "core/hashtable.h"

namespace qv {

class TTreeViewState {
public:
    using TGUIDSet = THashTable<TGUID, TGUID>;
    TTreeViewState() : FSelected(500, 75), FExpanded(500, 75) {}

    TGUIDSet FSelected; // a GUID is stored with itself as value
    TGUID FFocused;
    TGUIDSet FExpanded;
    TGUID FTopNode;

    static void Put(TGUIDSet& set, const TGUID& guid) { set.Add(guid, guid); }
    // An empty expanded set means: expand everything.
    bool ShouldExpand(const TGUID& guid) const { return FExpanded.IsEmpty() || FExpanded.ContainsKey(guid); }
    bool IsSelected(const TGUID& guid) const { return FSelected.ContainsKey(guid); }
};

} // namespace qv
