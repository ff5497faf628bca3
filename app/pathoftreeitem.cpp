#include "pathoftreeitem.h"

#include "ctreecontrol.h"

#include <vector>

namespace {

bool HasBracket(const QString &text)
{
    return text.contains(QLatin1Char('[')) || text.contains(QLatin1Char(']'));
}

enum class NamePart { BeforeFirstColon, AfterFirstColon };

// A container's text ends with ':'; of a name:value text the item itself takes the part
// before the first ':' and an ancestor the part after it. Texts with a bracket (key nodes,
// and values cut at a '[') stay whole.
QString ApplyFirstColonRule(const QString &text, NamePart part)
{
    if (text.endsWith(QLatin1Char(':')))
        return text.chopped(1);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0 || HasBracket(text))
        return text;
    return part == NamePart::BeforeFirstColon ? text.left(colon) : text.mid(colon + 1);
}

QString NameOf(const QString &text, NamePart part)
{
    QString name = ApplyFirstColonRule(text, part);
    // A module prefix ("openconfig:interfaces") names no element of the path.
    if (!HasBracket(name) && name.contains(QLatin1Char(':')))
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
    return name;
}

void AppendElement(QString &path, const QString &name)
{
    if (!name.startsWith(QLatin1Char('[')))
        path += QLatin1Char('/');
    path += name;
}

} // namespace

QString PathOfTreeItem(const CTreeControl *tree, TreeItem item)
{
    const QString own = NameOf(tree->GetItemText(item), NamePart::BeforeFirstColon);
    std::vector<QString> ancestors; // nearest first
    for (TreeItem ancestor = tree->GetParentItem(item); ancestor;
         ancestor = tree->GetParentItem(ancestor))
        ancestors.push_back(NameOf(tree->GetItemText(ancestor), NamePart::AfterFirstColon));
    QString path;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        AppendElement(path, *it);
    AppendElement(path, own);
    path.remove(QLatin1Char('"'));
    return path;
}

QString ValueOfItemText(const QString &text)
{
    QString value = ApplyFirstColonRule(text, NamePart::AfterFirstColon);
    value.remove(QLatin1Char('"'));
    value.remove(QLatin1Char('['));
    value.remove(QLatin1Char(']'));
    return value;
}
