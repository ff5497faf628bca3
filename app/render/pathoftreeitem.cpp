#include "pathoftreeitem.h"

#include "ctreecontrol.h"
#include "itemtextrules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <optional>
#include <vector>

namespace {

enum class NamePart { BeforeNameColon, AfterNameColon };

// The characters a JSON string literal (the whole text, in its double quotes) stands for;
// nothing when the text is no such literal.
std::optional<QString> DecodedJsonString(const QString &text)
{
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"')))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    if (array.size() != 1 || !array.first().isString())
        return std::nullopt;
    return array.first().toString();
}

// A container's text ends with ':'; of a name:value text the item itself takes the name and
// an ancestor the value. Key nodes stay whole; a leaf list's name ends where any other
// member's does, before the array.
QString ApplyNameColonRule(const QString &text, NamePart part)
{
    if (text.endsWith(QLatin1Char(':')))
        return text.chopped(1);
    if (IsKeyNodeText(text))
        return text;
    const qsizetype colon = MemberNameColon(text);
    if (colon < 0)
        return text;
    return part == NamePart::BeforeNameColon ? text.left(colon) : text.mid(colon + 1);
}

QString NameOf(const QString &text, NamePart part)
{
    QString name = ApplyNameColonRule(text, part);
    // A module prefix ("openconfig:interfaces") names no element of the path, nor a key.
    if (name.startsWith(QLatin1String("[\"")) && name.endsWith(QLatin1Char(']'))) {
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
    const QString ownText = tree->GetItemText(item);
    QString own = NameOf(ownText, NamePart::BeforeNameColon);
    // A leaf's name holds no bracket, not even where malformed text left one in its piece.
    if (!IsKeyNodeText(ownText)) {
        own.remove(QLatin1Char('['));
        own.remove(QLatin1Char(']'));
    }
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
    // A leaf list's value is its array as drawn, so that it can be set back as it is.
    if (!IsKeyNodeText(text) && IsArrayText(value))
        return value;
    // A value that is a JSON string is copied as the characters it stands for: dropping its
    // quotes alone would leave its escapes behind (a\"b for a"b, C:\\new for C:\new), and a
    // Set of the copy would store other characters.
    if (!IsKeyNodeText(text)) {
        if (const std::optional<QString> decoded = DecodedJsonString(value))
            return *decoded;
    }
    value.remove(QLatin1Char('"'));
    value.remove(QLatin1Char('['));
    value.remove(QLatin1Char(']'));
    return value;
}
