/*
 * Keeps the widgets a dialog builder made, both by id and in creation order. Both indexes hold
 * `QPointer`s, so widgets deleted elsewhere read as null. `Replace` swaps one widget for another
 * in both indexes at once.
 */
#include "dialogcontrols.h"

namespace kestravo::platform {

void DialogControls::Add(int id, QWidget *widget)
{
    // Negative ids are never addressed, so those widgets are kept only in order.
    if (id >= 0)
        byId.insert(id, widget);
    order.append(widget);
}

QList<QWidget *> DialogControls::InOrder() const
{
    QList<QWidget *> result;
    // Entries whose widget has been deleted are skipped.
    for (const QPointer<QWidget> &w : order) {
        if (w)
            result.append(w.data());
    }
    return result;
}

QWidget *DialogControls::Replace(int id, QWidget *replacement)
{
    QWidget *original = item(id);
    if (!original || !replacement)
        return nullptr;
    QWidget *parent = original->parentWidget();
    replacement->setParent(parent);
    replacement->setGeometry(original->geometry());
    replacement->setObjectName(original->objectName());
    replacement->setEnabled(original->isEnabled());
    // Stacking and tab order are set right after the original while it still exists, so the
    // replacement keeps its position once the original is deleted.
    replacement->stackUnder(original);
    // Keep the replacement at the original's place in the focus chain.
    QWidget::setTabOrder(original, replacement);
    const bool visible = !original->isHidden();
    const int index = order.indexOf(original);
    if (index >= 0)
        order[index] = replacement;
    byId.insert(id, replacement);
    delete original;
    // Visibility was captured before the delete. It is applied last because `setParent` hides a
    // widget.
    replacement->setVisible(visible);
    return replacement;
}

} // namespace kestravo::platform
