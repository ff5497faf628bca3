/*
 * Paints one row of the tree control and reports its size, leaving every item-specific choice to
 * the control: the item behind the model index, its colours, its icon for the selected or
 * unselected state, and where the icon and text sit in the row. sizeHint places the text with the
 * same TextRectInRow call, so its width follows the drawn text plus a 3-pixel margin.
 */
#include "treeitemdelegate.h"

#include "ctreecontrol.h"

#include <QPainter>

TreeItemDelegate::TreeItemDelegate(CTreeControl *owner)
    : QStyledItemDelegate(owner)
    , tree(owner)
{
}

void TreeItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TreeItem item = tree->ItemFromIndex(index);
    if (!item)
        return;
    const CTreeControl::CustomDraw colours = tree->OnCustomDraw(item);
    const bool selected = item == tree->GetSelectedItem();

    painter->save();
    if (tree->HasImageList()) {
        const QIcon icon = tree->itemIcon(item, selected);
        if (!icon.isNull())
            icon.paint(painter, tree->IconRectInRow(option.rect));
    }
    const QRect textRect = tree->TextRectInRow(item, option.rect);
    if (colours.textBackground.isValid())
        painter->fillRect(textRect, colours.textBackground);
    painter->setFont(option.font);
    painter->setPen(colours.textColor);
    painter->drawText(textRect.adjusted(3, 0, 0, 0),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, tree->ItemTextView(item).toString());
    painter->restore();
}

QSize TreeItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics metrics(option.font);
    // The row is the font height plus 4 or, with an image list, the icon height plus 2, whichever
    // is larger.
    const int height
        = std::max(metrics.height() + 4, tree->HasImageList() ? tree->ImageSize().height() + 2 : 0);
    const TreeItem item = tree->ItemFromIndex(index);
    const QRect text = tree->TextRectInRow(item, QRect(0, 0, 0, height));
    return QSize(text.right() + 3, height);
}
