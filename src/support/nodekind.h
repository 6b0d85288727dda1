#pragma once

// The kinds of node in the catalogue tree: the root, a group, an entry. A node's kind is told
// by what it is (its level), never by the letters of its key.

#include "treeview.h"

namespace tw {

enum class NodeKind { None, Root, Group, Entry };

inline NodeKind kindOf(const Node& node)
{
    if (!node)
        return NodeKind::None;
    switch (node.Level()) {
    case 0:
        return NodeKind::Root;
    case 1:
        return NodeKind::Group;
    default:
        return NodeKind::Entry;
    }
}

} // namespace tw
