/*
 * Builds selection trees through a cursor, compares them and brings them to a normal form.
 * AddChild grows a chain downwards, while AppendChains adds whole branches below the root.
 * Intersects and Covers walk two trees side by side from below their roots, matching kind and
 * index with -1 as wildcard. Intersect splits both trees into single chains and keeps those that
 * pass Covers. The cursor holds raw pointers into the tree, so a step that replaces the tree or
 * merges nodes must clear or redirect it.
 */
#include "sound/model/Selection.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace SL {

using CNode = CSelection::CNode;

// Children are owned by their parent; parent is a plain back pointer. Nodes live on the heap, so
// their addresses hold when a children vector grows or is sorted, which the cursor relies on.
struct CSelection::CTreeNode {
    CNode data;
    CTreeNode* parent = nullptr;
    std::vector<std::unique_ptr<CTreeNode>> children;

    explicit CTreeNode(const CNode& d, CTreeNode* p = nullptr) : data(d), parent(p) {}
    bool IsLeaf() const { return children.empty(); }

    CTreeNode* AppendChild(const CNode& d) {
        children.push_back(std::make_unique<CTreeNode>(d, this));
        return children.back().get();
    }
    std::unique_ptr<CTreeNode> CopySubtree(CTreeNode* newParent) const {
        auto n = std::make_unique<CTreeNode>(data, newParent);
        for (const auto& c : children)
            n->children.push_back(c->CopySubtree(n.get()));
        return n;
    }
};

struct CSelection::CTree {
    std::unique_ptr<CTreeNode> root = std::make_unique<CTreeNode>(CNode(-1, -2, 0));
};

namespace {

using Node = CSelection::CTreeNode;
using List = std::vector<std::unique_ptr<Node>>;

// The wildcard counts on either side: 3 matches -1 and -1 matches 3, but 2 does not match 3.
bool IndexCompatible(const CNode& a, const CNode& b) {
    return a.index == b.index || a.index == -1 || b.index == -1;
}
bool SameEntity(const CNode& a, const CNode& b) {
    return a.kind == b.kind && IndexCompatible(a, b);
}

bool ListIntersects(const List& mine, const List& query, bool strict) {
    for (const auto& s : mine) {
        for (const auto& q : query) {
            if (!SameEntity(s->data, q->data))
                continue;
            const bool sLeaf = s->IsLeaf(), qLeaf = q->IsLeaf();
            if (!sLeaf && !qLeaf) {
                if (ListIntersects(s->children, q->children, strict))
                    return true;
            } else if (sLeaf && qLeaf) {
                // Flags 0 means all parts, so it meets any mask. Otherwise one shared bit is
                // enough: 6 and 4 share 4, while 2 and 4 share nothing.
                if (s->data.flags == 0 || q->data.flags == 0 ||
                    (s->data.flags & q->data.flags) != 0)
                    return true;
            } else if (!strict) {
                // One side stops where the other goes deeper. The leaf takes in what lies below it
                // only when its flags are 0.
                const Node& leaf = sLeaf ? *s : *q;
                if (leaf.data.flags == 0)
                    return true;
            }
        }
    }
    return false;
}

bool NodeCovers(const Node& s, const Node& q, bool strict);

// Each query node needs one node of mine that covers it alone; siblings are not added up. Leaves
// with flags 1 and 2 do not cover flags 3 until Normalise has merged them. An empty query counts
// as covered.
bool ListCovers(const List& mine, const List& query, bool strict) {
    for (const auto& q : query) {
        bool matched = false;
        for (const auto& s : mine) {
            if (NodeCovers(*s, *q, strict)) {
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

bool NodeCovers(const Node& s, const Node& q, bool strict) {
    if (!SameEntity(s.data, q.data))
        return false;
    const bool sLeaf = s.IsLeaf(), qLeaf = q.IsLeaf();
    if (!sLeaf && !qLeaf)
        return ListCovers(s.children, q.children, strict);
    if (sLeaf && qLeaf) {
        const unsigned sf = static_cast<unsigned>(s.data.flags),
                       qf = static_cast<unsigned>(q.data.flags);
        // A query for all parts (0) needs flags 0 here; otherwise each of its bits must be
        // present. With sf 6, qf 2 passes, but qf 3 fails because 3 & ~6 leaves 1.
        return sf == 0 || (qf != 0 && (qf & ~sf) == 0);
    }
    if (sLeaf && !strict)
        return s.data.flags == 0;
    return false;  // a node with children never covers a leaf
}

// The start node itself is not reported, so a bare root yields nothing and CopyChain never
// receives a root.
void CollectLeaves(const Node& n, std::vector<const Node*>& out) {
    for (const auto& c : n.children) {
        if (c->IsLeaf())
            out.push_back(c.get());
        else
            CollectLeaves(*c, out);
    }
}

int CountNodes(const Node& n) {
    int k = 1;
    for (const auto& c : n.children)
        k += CountNodes(*c);
    return k;
}

// An exact comparison: -1 is an ordinary number here and sibling order counts.
bool PreOrderEqual(const Node& a, const Node& b) {
    if (a.data != b.data || a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!PreOrderEqual(*a.children[i], *b.children[i]))
            return false;
    return true;
}

}  // namespace

bool CNode::operator<(const CNode& o) const {
    if (kind != o.kind)
        return kind < o.kind;
    if (index != o.index)
        return index < o.index;
    return flags < o.flags;
}

CSelection::CEntityCollection() : m_tree(new CTree) {
    m_cursor.push_back(m_tree->root.get());
}

CSelection::CEntityCollection(const CEntityCollection& other) : m_tree(new CTree) {
    m_tree->root = other.m_tree->root->CopySubtree(nullptr);
}

CSelection& CSelection::operator=(const CEntityCollection& other) {
    if (this != &other) {
        boost::shared_ptr<CTree> t(new CTree);
        t->root = other.m_tree->root->CopySubtree(nullptr);
        m_tree = t;
        // The old positions point into the tree just released.
        m_cursor.clear();
    }
    return *this;
}

CSelection::~CEntityCollection() = default;

// The new children take the place of the old positions, so calls in a row build one chain:
// AddChild(a).AddChild(b) gives root, a, b.
CSelection& CSelection::AddChild(const CNode& node) {
    for (auto& pos : m_cursor)
        pos = pos->AppendChild(node);
    return *this;
}

CSelection& CSelection::SetFlags(int flags) {
    for (auto* pos : m_cursor)
        pos->data.flags = flags;
    return *this;
}

CSelection& CSelection::AppendChains(const CEntityCollection& other) {
    Node* root = m_tree->root.get();
    // The copies are gathered first because other may be this selection; appending during the loop
    // would invalidate its iterators.
    std::vector<std::unique_ptr<Node>> copies;
    for (const auto& c : other.m_tree->root->children)
        copies.push_back(c->CopySubtree(root));
    for (auto& c : copies)
        root->children.push_back(std::move(c));
    return *this;
}

int CSelection::Count() const {
    return CountNodes(*m_tree->root);
}

bool CSelection::IsEqual(const CEntityCollection& other) const {
    return Count() == other.Count() && PreOrderEqual(*m_tree->root, *other.m_tree->root);
}

bool CSelection::Intersects(const CEntityCollection& query, bool strict) const {
    return ListIntersects(m_tree->root->children, query.m_tree->root->children, strict);
}

bool CSelection::Covers(const CEntityCollection& query, bool strict) const {
    return ListCovers(m_tree->root->children, query.m_tree->root->children, strict);
}

namespace {

// The chain from below the root down to leaf, as a fresh subtree.
std::unique_ptr<Node> CopyChain(const Node& leaf, Node* newParent) {
    std::vector<const Node*> chain;
    // The walk up stops at the root, the one node without a parent, and leaves it out. Were leaf
    // the root, chain would be empty at front().
    for (const Node* n = &leaf; n->parent != nullptr; n = n->parent)
        chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    auto top = std::make_unique<Node>(chain.front()->data, newParent);
    Node* cur = top.get();
    for (std::size_t i = 1; i < chain.size(); ++i)
        cur = cur->AppendChild(chain[i]->data);
    return top;
}

}  // namespace

CSelection CSelection::Intersect(const CEntityCollection& other) const {
    CSelection result;
    std::vector<const Node*> mine, theirs;
    CollectLeaves(*m_tree->root, mine);
    CollectLeaves(*other.m_tree->root, theirs);
    for (const Node* l : mine) {
        CSelection pathL;
        pathL.m_tree->root->children.push_back(CopyChain(*l, pathL.m_tree->root.get()));
        for (const Node* m : theirs) {
            CSelection pathM;
            pathM.m_tree->root->children.push_back(CopyChain(*m, pathM.m_tree->root.get()));
            // A chain is kept whole or dropped, never cut: flags 3 against flags 1 gives nothing,
            // flags 1 against flags 3 gives 1.
            if (pathM.Covers(pathL, false)) {
                result.AppendChains(pathL);
                result.Normalise();
            }
        }
    }
    return result;
}

namespace {

void MergeList(List& list, const std::function<void(Node*, Node*)>& redirect) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        Node* r = list[i].get();
        for (std::size_t j = i + 1; j < list.size();) {
            Node* s = list[j].get();
            // Indexes must be identical here; -1 is not merged with a specific index.
            if (s->data.kind == r->data.kind && s->data.index == r->data.index) {
                // Only two non-zero masks are combined, for example 1 | 2 = 3. OR-ing with 0 would
                // narrow "all parts" down to the mask, so a leaf with flags 0 stays a separate
                // sibling.
                if (r->IsLeaf() && s->IsLeaf() && r->data.flags != 0 && s->data.flags != 0) {
                    r->data.flags |= s->data.flags;
                    redirect(s, r);
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
                    continue;
                }
                if (!r->IsLeaf() && !s->IsLeaf()) {
                    for (auto& c : s->children) {
                        // CopyChain climbs through parent, so moved children must point to their
                        // new owner.
                        c->parent = r;
                        r->children.push_back(std::move(c));
                    }
                    s->children.clear();
                    // The cursor has to leave s before erase frees it.
                    redirect(s, r);
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
                    continue;
                }
            }
            ++j;
        }
    }
    // Children come last, once each surviving node has received those of its merged siblings.
    for (auto& n : list)
        MergeList(n->children, redirect);
}

void SortList(List& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
                         return a->data < b->data;
                     });
    for (auto& n : list)
        SortList(n->children);
}

}  // namespace

void CSelection::Normalise() {
    // A cursor position on a node that merging removes moves to the node it
    // was merged into, so later AddChild calls never touch freed memory.
    auto redirect = [this](Node* from, Node* to) {
        for (auto& pos : m_cursor)
            if (pos == from)
                pos = to;
    };
    // Merging comes first because it changes flags, which are part of the sort key.
    MergeList(m_tree->root->children, redirect);
    SortList(m_tree->root->children);
    // Redirecting can leave two positions on one node; without this step AddChild would append
    // there twice.
    std::vector<CTreeNode*> unique;
    for (auto* pos : m_cursor)
        if (std::find(unique.begin(), unique.end(), pos) == unique.end())
            unique.push_back(pos);
    m_cursor.swap(unique);
}

namespace {

void CollectOfKind(const Node& n, int kind, std::vector<const Node*>& out) {
    for (const auto& c : n.children) {
        if (c->data.kind == kind)
            out.push_back(c.get());  // its subtree goes along; nothing below it is searched
        else
            CollectOfKind(*c, kind, out);
    }
}

}  // namespace

void CSelection::FilterByKind(int kind) {
    std::vector<const Node*> found;
    CollectOfKind(*m_tree->root, kind, found);
    // The copies are made before m_tree is replaced, because found points into the old tree.
    boost::shared_ptr<CTree> t(new CTree);
    for (const Node* n : found)
        t->root->children.push_back(n->CopySubtree(t->root.get()));
    m_tree = t;
    m_cursor.clear();
    Normalise();
}

std::vector<std::pair<int, CNode>> CSelection::PreOrder() const {
    std::vector<std::pair<int, CNode>> out;
    std::function<void(const Node&, int)> walk = [&](const Node& n, int depth) {
        out.emplace_back(depth, n.data);
        for (const auto& c : n.children)
            walk(*c, depth + 1);
    };
    walk(*m_tree->root, 0);
    return out;
}

// A root alone, for which Intersects and Covers answer false against any named part, so it has to
// be recognised before they are called. Static initialisers in other files may run before it is
// built.
const CSelection SelectAll;

CSelection MakeQuery(const CNode& a) {
    CSelection q;
    q.AddChild(a);
    return q;
}

// b becomes the child of a, not its sibling.
CSelection MakeQuery(const CNode& a, const CNode& b) {
    CSelection q;
    q.AddChild(a).AddChild(b);
    return q;
}

}  // namespace SL
