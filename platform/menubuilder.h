#pragma once

#include "menutemplate.h"

#include <QHash>

class QAction;
class QMenu;
class QMenuBar;

namespace kestravo::platform {

// Makes Qt menus from a menu template. Each command becomes a QAction whose data is its
// command id; the returned table finds the actions by id.
class MenuBuilder
{
public:
    static QHash<int, QAction *> Build(const MenuTemplate &menuTemplate, QMenuBar *bar);
    // Appends the entries to a pop-up menu (a context menu, say).
    static QHash<int, QAction *> Build(const std::vector<MenuEntry> &entries, QMenu *menu);
};

} // namespace kestravo::platform
