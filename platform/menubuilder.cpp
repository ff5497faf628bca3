/*
 * Builds Qt menus from a menu template by walking it recursively. Pop-ups become QMenus,
 * separators become separators, and commands become QActions that carry their id as data. The id
 * tables of every level are merged into the one table returned.
 */
#include "menubuilder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kestravo::platform {

QHash<int, QAction *> MenuBuilder::Build(const std::vector<MenuEntry> &entries, QMenu *menu)
{
    QHash<int, QAction *> actions;
    for (const MenuEntry &entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
        } else if (entry.isPopup()) {
            QMenu *sub = menu->addMenu(entry.text);
            // The nested table is merged into this one. When two entries share an id, the one
            // inserted later replaces the earlier in the table.
            actions.insert(Build(entry.items, sub));
        } else {
            QAction *action = menu->addAction(entry.text);
            action->setData(entry.id);
            // Id 0 marks an entry with no command. Its action is still created and shown but is
            // left out of the table.
            if (entry.id != 0)
                actions.insert(entry.id, action);
        }
    }
    return actions;
}

QHash<int, QAction *> MenuBuilder::Build(const MenuTemplate &t, QMenuBar *bar)
{
    QHash<int, QAction *> actions;
    for (const MenuEntry &entry : t.items) {
        if (entry.isPopup()) {
            QMenu *menu = bar->addMenu(entry.text);
            actions.insert(Build(entry.items, menu));
        } else if (!entry.separator) {
            QAction *action = bar->addAction(entry.text);
            action->setData(entry.id);
            if (entry.id != 0)
                actions.insert(entry.id, action);
        }
    }
    return actions;
}

} // namespace kestravo::platform
