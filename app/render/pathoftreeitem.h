#pragma once

#include "treeitem.h"

#include <QString>

class CTreeControl;

// The gNMI path of a result-tree item, rebuilt from the texts of the item and its ancestors
// as the renderers draw them: "state": gives the element state, a module prefix is dropped
// from a container ("openconfig:interfaces": gives interfaces), a leaf "in-octets":"5" gives
// in-octets, and a key node ["name"="eth0"] joins the element before it without a slash.
// Double quotes are removed: /interfaces/interface[name=eth0]/state/counters/in-octets.
// A member's name ends at the ':' after its closing double quote, so a name with its module
// ("openconfig-system:hostname":"dev01", as JSON_IETF answers write it) gives hostname; the
// module is dropped from key names too. A leaf list ("authentication-method":["LOCAL"]) is
// named like any other leaf.
QString PathOfTreeItem(const CTreeControl *tree, TreeItem item);

// The value of a result-tree item's text, as it is copied: the part after the ':' that ends a
// leaf's name, the name of a container, a key node's key=value, without double quotes or
// brackets; a leaf list's array as drawn, quotes and brackets kept (["LOCAL","TACACS_ALL"]);
// a JSON string value as the characters it stands for, escapes undone ("a\"b" gives a"b).
QString ValueOfItemText(const QString &text);
