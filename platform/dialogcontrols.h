#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace kestravo::platform {

// The controls a DialogBuilder made, found by their template id. Controls with id -1
// (labels and frames nobody addresses) are kept only in `InOrder`.
class DialogControls
{
public:
    QWidget *item(int id) const { return byId.value(id).data(); }
    template <class T> T *item(int id) const { return qobject_cast<T *>(item(id)); }
    bool contains(int id) const { return item(id) != nullptr; }

    // Puts `replacement` in the place of control `id` (same parent, geometry, tab order
    // position and visibility) and deletes the original; the template's way of making a
    // dialog item into a control of another class. Returns the replacement, or null
    // (and deletes nothing) when there is no such control.
    QWidget *Replace(int id, QWidget *replacement);

    // Every control in template (tab) order.
    QList<QWidget *> InOrder() const;

    void Add(int id, QWidget *widget);

private:
    QHash<int, QPointer<QWidget>> byId;
    QList<QPointer<QWidget>> order;
};

} // namespace kestravo::platform
