// Selections: which parts of an entity an operation may touch.
//
// A selection is a small tree of nodes {kind, index, flags}. A path from the
// root to a leaf names one part, e.g. "any channel, its samples" or "any
// channel, its envelope, only the points". The channel and envelope copies
// read selections through Intersects, Intersect and FilterByKind.
#pragma once

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

namespace SL {

// Tag argument of the selection type; it carries no behaviour.
struct CEntityIdConstraint {};

template <class Id, class Constraint>
class CEntityCollection;

// The one selection type of the system.
template <>
class CEntityCollection<int, CEntityIdConstraint> {
public:
    // kind: 1 channel, 2 envelope, -1 root. index: -1 any (wildcard), 0 the
    // owner's own envelope, -2 root. flags: bit mask of parts, 0 = all parts.
    struct CNode {
        int kind = -1;
        int index = -2;
        int flags = 0;

        CNode() = default;
        CNode(int k, int i, int f) : kind(k), index(i), flags(f) {}
        bool operator==(const CNode& o) const {
            return kind == o.kind && index == o.index && flags == o.flags;
        }
        bool operator!=(const CNode& o) const { return !(*this == o); }
        bool operator<(const CNode& o) const;
    };

    // The root alone; the cursor stands on the root.
    CEntityCollection();
    // A new tree copied from other's; the cursor is empty, so AddChild and
    // SetFlags do nothing on the copy.
    CEntityCollection(const CEntityCollection& other);
    CEntityCollection& operator=(const CEntityCollection& other);
    ~CEntityCollection();

    // Appends a child below every cursor position and moves the cursor there.
    CEntityCollection& AddChild(const CNode& node);
    CEntityCollection& AddChild(int kind, int index, int flags) {
        return AddChild(CNode(kind, index, flags));
    }
    // Sets the flags of every node the cursor is on.
    CEntityCollection& SetFlags(int flags);

    // Appends copies of other's top-level subtrees as further children of this
    // root (how Intersect collects its parts); the cursor does not move.
    CEntityCollection& AppendChains(const CEntityCollection& other);

    // Number of nodes, the root included; 1 names nothing.
    int Count() const;
    bool IsEqual(const CEntityCollection& other) const;
    bool Intersects(const CEntityCollection& query, bool strict) const;
    bool Covers(const CEntityCollection& query, bool strict) const;
    // The parts of this selection that other covers.
    CEntityCollection Intersect(const CEntityCollection& other) const;
    // Merges equal siblings, then sorts every sibling list.
    void Normalise();
    // Re-roots the selection at its topmost nodes of the given kind.
    void FilterByKind(int kind);

    // Read access for tests and diagnostics: the nodes in pre-order, the root
    // first, each with its depth (root 0).
    std::vector<std::pair<int, CNode>> PreOrder() const;

    struct CTreeNode;  // defined in Selection.cpp

private:
    struct CTree;
    boost::shared_ptr<CTree> m_tree;
    std::vector<CTreeNode*> m_cursor;
};

using CSelection = CEntityCollection<int, CEntityIdConstraint>;

// Stands for everything; the copies test for it before intersecting.
extern const CSelection SelectAll;

// A query selection: the chain of the given nodes below a fresh root.
CSelection MakeQuery(const CSelection::CNode& a);
CSelection MakeQuery(const CSelection::CNode& a, const CSelection::CNode& b);

}  // namespace SL
