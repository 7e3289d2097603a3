// The shape of a built tree widget (per item its parent's place, text and
// icon), recorded from a tree and refilled into a plain QTreeWidget: the
// floor of the schema tree benchmarks.
#pragma once

#include <QIcon>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <vector>

namespace benchtree {

struct Shape {
    std::vector<int> parent; // the place of the parent item in these vectors, -1 for a top-level item
    std::vector<QString> text;
    std::vector<QIcon> icon;
};

/// Appends the items below `item`, depth first, to `shape`.
inline void record(Shape &shape, QTreeWidgetItem *item, int parentIndex)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *c = item->child(i);
        shape.parent.push_back(parentIndex);
        shape.text.push_back(c->text(0));
        shape.icon.push_back(c->icon(0));
        record(shape, c, int(shape.parent.size()) - 1);
    }
}

/// Makes the items of `shape` below `under` as plain QTreeWidgetItems.
inline void fillPlain(const Shape &shape, QTreeWidgetItem *under)
{
    std::vector<QTreeWidgetItem *> made;
    made.reserve(shape.parent.size());
    for (size_t i = 0; i < shape.parent.size(); ++i) {
        QTreeWidgetItem *parent = shape.parent[i] < 0 ? under : made[static_cast<size_t>(shape.parent[i])];
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, shape.text[i]);
        item->setIcon(0, shape.icon[i]);
        made.push_back(item);
    }
}

} // namespace benchtree
