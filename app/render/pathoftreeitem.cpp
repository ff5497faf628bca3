#include "pathoftreeitem.h"

#include "ctreecontrol.h"

#include <vector>

namespace {

bool HasBracket(const QString &text)
{
    return text.contains(QLatin1Char('[')) || text.contains(QLatin1Char(']'));
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

// The ':' that ends a member's name, -1 when there is none. A quoted name ends at its closing
// double quote, so a module in it ("openconfig-system:hostname":"dev01") stays part of the
// name; a name whose quote never closes has no colon after it. A text that does not start
// with a quoted name (a file status node, a piece of a value) ends its name at its first ':'.
qsizetype NameColon(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    if (start < text.size() && text[start] == QLatin1Char('"')) {
        const qsizetype closing = text.indexOf(QLatin1Char('"'), start + 1);
        if (closing < 0)
            return -1;
        start = closing + 1;
    } else {
        start = 0;
    }
    return text.indexOf(QLatin1Char(':'), start);
}

enum class NamePart { BeforeNameColon, AfterNameColon };

// A container's text ends with ':'; of a name:value text the item itself takes the name and
// an ancestor the value. Texts with a bracket (key nodes, and values cut at a '[') stay whole.
QString ApplyNameColonRule(const QString &text, NamePart part)
{
    if (text.endsWith(QLatin1Char(':')))
        return text.chopped(1);
    if (HasBracket(text))
        return text;
    const qsizetype colon = NameColon(text);
    if (colon < 0)
        return text;
    return part == NamePart::BeforeNameColon ? text.left(colon) : text.mid(colon + 1);
}

// A key node's text as the renderers draw it: ["name"="value"], the name possibly with its
// module ("openconfig-interfaces:name").
bool IsKeyNode(const QString &text)
{
    return text.startsWith(QLatin1String("[\"")) && text.endsWith(QLatin1Char(']'));
}

QString NameOf(const QString &text, NamePart part)
{
    QString name = ApplyNameColonRule(text, part);
    // A module prefix ("openconfig:interfaces") names no element of the path, nor a key.
    if (IsKeyNode(name)) {
        const qsizetype closing = name.indexOf(QLatin1Char('"'), 2);
        const qsizetype colon = closing < 0 ? -1 : name.lastIndexOf(QLatin1Char(':'), closing);
        if (colon > 1)
            name.remove(2, colon - 1);
    } else if (!HasBracket(name) && name.contains(QLatin1Char(':'))) {
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
    }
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
    const QString own = NameOf(tree->GetItemText(item), NamePart::BeforeNameColon);
    std::vector<QString> ancestors; // nearest first
    for (TreeItem ancestor = tree->GetParentItem(item); ancestor;
         ancestor = tree->GetParentItem(ancestor))
        ancestors.push_back(NameOf(tree->GetItemText(ancestor), NamePart::AfterNameColon));
    QString path;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        AppendElement(path, *it);
    AppendElement(path, own);
    path.remove(QLatin1Char('"'));
    return path;
}

QString ValueOfItemText(const QString &text)
{
    QString value = ApplyNameColonRule(text, NamePart::AfterNameColon);
    value.remove(QLatin1Char('"'));
    value.remove(QLatin1Char('['));
    value.remove(QLatin1Char(']'));
    return value;
}
