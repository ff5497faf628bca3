#pragma once

#include <QStyledItemDelegate>

class CTreeControl;

// Draws the items of a CTreeControl: icon, then the text on its own background, in the colours
// that the control chooses for the item (CTreeControl::OnCustomDraw). Editing is the styled
// delegate's own line edit.
class TreeItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TreeItemDelegate(CTreeControl *tree);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    CTreeControl *tree;
};
