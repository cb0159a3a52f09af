/*
 * Keeps a guest tree in memory and applies node moves to it, so that the resulting order can be
 * checked as one string. Nodes owns the nodes that are added, while Parent and Children are plain
 * pointers describing the shape; a move changes only these. Lookups walk Nodes and therefore don't
 * depend on where a node hangs.
 */
#pragma once
// A guest tree as the guest tree windows show one: group nodes holding guest
// nodes, ungrouped guests at the root level. Layout() spells the tree out.

#include "model/guests.h"
#include "model/guestviews.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qv::Testing {

struct FakeTreeNode : IQVTreeNode {
    TQV_Guest* Guest = nullptr;
    TQV_GuestGroup* Group = nullptr;
    TQV_Seat* Seat = nullptr;
    FakeTreeNode* Parent = nullptr;
    std::vector<FakeTreeNode*> Children;
    TQV_Guest* GetNodeGuest() const override { return Guest; }
    TQV_GuestGroup* GetNodeGroup() const override { return Group; }
    TQV_Seat* GetNodeSeat() const override { return Seat; }
};

class FakeGuestTree : public IQVGuestTreeView {
public:
    FakeTreeNode* AddGroup(TQV_GuestGroup* group) { return add(&Root, nullptr, group); }
    FakeTreeNode* AddGuest(TQV_Guest* guest, FakeTreeNode* parent = nullptr)
    {
        return add(parent ? parent : &Root, guest, nullptr);
    }

    IQVTreeNode* FindGuestNode(const TQV_Guest* guest) override
    {
        // Searches in order of creation. A null guest would match the first node without one, such
        // as a group.
        for (auto& n : Nodes)
            if (n->Guest == guest)
                return n.get();
        return nullptr;
    }
    IQVTreeNode* FindGroupNode(const TQV_GuestGroup* group) override
    {
        for (auto& n : Nodes)
            if (n->Group == group)
                return n.get();
        return nullptr;
    }
    void MoveNode(IQVTreeNode* node, IQVTreeNode* target, TQVNodeAttachMode mode) override
    {
        auto* n = static_cast<FakeTreeNode*>(node);
        auto* t = static_cast<FakeTreeNode*>(target);
        ++Moves;
        // The node leaves its old list before the new place is looked up, because erasing later
        // would invalidate the position found. It needs a parent, so Root can't be moved, and the
        // target must be another node.
        std::erase(n->Parent->Children, n);
        FakeTreeNode* parent = &Root;
        auto at = Root.Children.end();
        switch (mode) {
        case TQVNodeAttachMode::naInsert:
        case TQVNodeAttachMode::naInsertAfter:
            parent = t->Parent;
            at = std::find(parent->Children.begin(), parent->Children.end(), t);
            if (mode == TQVNodeAttachMode::naInsertAfter)
                ++at;
            break;
        case TQVNodeAttachMode::naAddChildFirst:
            parent = t;
            at = t->Children.begin();
            break;
        // Here the target names a sibling: the node goes to the end of the target's own list, or
        // of the root level when the target is null. The other modes need a target.
        case TQVNodeAttachMode::naAdd:
            parent = t ? t->Parent : &Root;
            at = parent->Children.end();
            break;
        }
        parent->Children.insert(at, n);
        n->Parent = parent;
    }

    // "Group(Anna Bob) Carl": groups with their guests, in tree order.
    std::string Layout() const { return spell(Root); }

    // Top-level nodes keep this member's address as Parent, so the tree must stay where it was
    // built.
    FakeTreeNode Root;
    int Moves = 0;

private:
    FakeTreeNode* add(FakeTreeNode* parent, TQV_Guest* guest, TQV_GuestGroup* group)
    {
        // Nodes are allocated singly, so their addresses survive growth of the vector.
        Nodes.push_back(std::make_unique<FakeTreeNode>());
        FakeTreeNode* n = Nodes.back().get();
        n->Guest = guest;
        n->Group = group;
        n->Parent = parent;
        parent->Children.push_back(n);
        return n;
    }
    // Recurses into groups only; an empty one gives "Group()". A node without a group must have a
    // guest.
    static std::string spell(const FakeTreeNode& n)
    {
        std::string s;
        for (const FakeTreeNode* c : n.Children) {
            if (!s.empty())
                s += ' ';
            s += c->Group ? c->Group->GetGuestName() + "(" + spell(*c) + ")" : c->Guest->GetGuestName();
        }
        return s;
    }
    std::vector<std::unique_ptr<FakeTreeNode>> Nodes;
};

} // namespace qv::Testing
