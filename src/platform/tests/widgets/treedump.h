#pragma once

#include "treeview.h"

#include <QStringList>

namespace tw::test {

// Everything a caller can read of the nodes, walking from `node` down.
inline QStringList dump(const Node& node)
{
    QStringList out;
    out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(node.Key(), node.Text(), node.Tag(), node.Image(), node.ExpandedImage())
               .arg(node.Index())
               .arg(node.Level())
               .arg(node.Children())
               .arg(node.Parent() ? node.Parent().Key() : QStringLiteral("-"));
    for (Node c = node.Child(); c; c = c.Next())
        out << dump(c);
    return out;
}

} // namespace tw::test
