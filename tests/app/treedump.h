#pragma once

#include "ctreecontrol.h"

#include <QString>

#include <utility>
#include <vector>

// The whole tree as text: one item a line in pre-order, indented two blanks per level, each
// line ending in a newline. Comparing dumps shows a wrong node, order or nesting at once.
inline QString TreeDump(const CTreeControl &tree)
{
    QString dump;
    std::vector<std::pair<TreeItem, int>> pending; // (item, depth), next on top
    auto pushChildren = [&](TreeItem parent, int depth) {
        std::vector<TreeItem> children;
        for (TreeItem child = tree.GetChildItem(parent); child;
             child = tree.GetNextSiblingItem(child))
            children.push_back(child);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it, depth);
    };
    pushChildren(TreeItem(), 0);
    while (!pending.empty()) {
        const auto [item, depth] = pending.back();
        pending.pop_back();
        dump += QString(2 * depth, QLatin1Char(' ')) + tree.GetItemText(item) + QLatin1Char('\n');
        pushChildren(item, depth + 1);
    }
    return dump;
}
