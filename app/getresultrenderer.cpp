#include "getresultrenderer.h"

#include "ctreecontrol.h"
#include "resultpathindex.h"
#include "resulttreehelpers.h"

#include <vector>

namespace {

const QChar KeySeparator = QLatin1Char('\\');

bool HasBracket(QStringView text)
{
    return text.contains(QLatin1Char('[')) || text.contains(QLatin1Char(']'));
}

} // namespace

GetResultRenderer::GetResultRenderer(CTreeControl *resultTree, ResultPathIndex *pathIndex)
    : tree(resultTree)
    , index(pathIndex)
{
}

QString GetResultRenderer::KeyNodeText(QStringView piece)
{
    QString text;
    text.reserve(piece.size() + 2);
    text += QLatin1Char('[');
    text += piece;
    text += QLatin1Char(']');
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        text[colon] = QLatin1Char('=');
    return text;
}

void GetResultRenderer::Render(const std::vector<std::string> &results)
{
    if (!tree || !index)
        return;
    ResultPathIndex::DeleteAllItems(tree);
    index->RemoveAll();
    keysOfItem.clear();
    for (const std::string &result : results)
        RenderText(QString::fromUtf8(result.data(), qsizetype(result.size())));
    keysOfItem.clear();
    ExpandAllItems(tree);
    tree->EnsureVisible(tree->GetRootItem());
}

void GetResultRenderer::RenderText(const QString &text)
{
    key.clear();
    depth = 0;
    parent = TreeItem();
    // The opening brace of the whole text is not structure: it only ends the token before
    // the first member.
    const qsizetype first = text.indexOf(QLatin1Char('{'));
    qsizetype tokenStart = first < 0 ? 0 : first + 1;
    const QStringView whole(text);
    for (qsizetype p = tokenStart; p < whole.size(); ++p) {
        const QChar c = whole[p];
        if (c == QLatin1Char('{')) {
            OnOpeningBrace(whole.mid(tokenStart, p - tokenStart));
            tokenStart = p + 1;
        } else if (c == QLatin1Char('}')) {
            OnClosingBrace(whole.mid(tokenStart, p - tokenStart));
            tokenStart = p + 1;
        }
    }
}

void GetResultRenderer::OnOpeningBrace(QStringView token)
{
    ++depth;
    QString t = token.toString();
    t.remove(QLatin1Char('['));
    for (;;) {
        const qsizetype comma = t.indexOf(QLatin1Char(','));
        if (comma < 0) {
            if (t.isEmpty()) {
                parent = tree->GetParentItem(parent);
                CutKey();
                return;
            }
            AppendToKey(t);
            const TreeItem known = index->Lookup(key);
            if (known) {
                parent = known;
            } else {
                parent = Insert(t, parent);
                Enter(parent);
            }
            return;
        }
        const QString before = t.left(comma);
        QString rest = t.mid(comma + 1);
        if (!before.isEmpty()) {
            AppendToKey(before);
            const TreeItem known = index->Lookup(key);
            if (known) {
                parent = known;
            } else {
                parent = Insert(KeyNodeText(before), parent);
                Enter(parent);
            }
        } else if (rest.contains(QLatin1Char(':')) && rest.contains(QLatin1Char(','))) {
            // A list key that follows earlier members of its entry: the key node takes over
            // the members drawn so far.
            const qsizetype keyEnd = rest.indexOf(QLatin1Char(','));
            const QString keyNodeText = KeyNodeText(QStringView(rest).left(keyEnd));
            rest = rest.mid(keyEnd + 1);
            const TreeItem keyNode = Insert(keyNodeText, parent);
            LiftPlainChildren(parent, keyNode);
            AppendToKey(keyNodeText);
            Enter(keyNode);
            parent = keyNode;
        }
        t = rest;
    }
}

void GetResultRenderer::OnClosingBrace(QStringView token)
{
    --depth;
    QString t = token.toString();
    t.remove(QLatin1Char(']'));
    if (t.contains(QLatin1Char(','))) {
        QString unquoted = t;
        unquoted.remove(QLatin1Char('"'));
        const qsizetype lastComma = unquoted.lastIndexOf(QLatin1Char(','));
        const QStringView head = QStringView(unquoted).left(lastComma);
        const QStringView tail = QStringView(unquoted).mid(lastComma + 1);
        if (tail.isEmpty() || head.contains(tail))
            t.clear();
    }
    while (t.contains(QLatin1Char(','))) {
        const qsizetype comma = t.indexOf(QLatin1Char(','));
        const QString before = t.left(comma);
        QString rest = t.mid(comma + 1);
        if (!before.isEmpty()) {
            AppendToKey(before);
            const TreeItem known = index->Lookup(key);
            if (known) {
                parent = known;
            } else {
                const qsizetype nameEnd = rest.indexOf(QLatin1Char(':'));
                const QStringView name
                    = nameEnd < 0 ? QStringView(rest) : QStringView(rest).left(nameEnd);
                if (name.isEmpty() || before.startsWith(name)) {
                    parent = Insert(KeyNodeText(before), parent);
                    Enter(parent);
                    rest.clear();
                } else {
                    Insert(before, parent);
                }
            }
            CutKey();
        } else if (rest.contains(QLatin1Char(':')) && !rest.contains(QLatin1Char(','))) {
            // A scalar member after a container member of the same object.
            const TreeItem keyNode = Insert(KeyNodeText(rest), parent);
            rest.clear();
            LiftPlainChildren(parent, keyNode);
        }
        t = rest;
    }
    TreeItem up = parent;
    if (!t.isEmpty()) {
        AppendToKey(t);
        TreeItem item = index->Lookup(key);
        if (!item) {
            item = Insert(t, parent);
            Enter(item);
        }
        up = tree->GetParentItem(item);
        CutKey();
    }
    if (depth > 0) {
        parent = tree->GetParentItem(up);
        CutKey();
    } else {
        key.clear();
        parent = TreeItem();
    }
}

void GetResultRenderer::AppendToKey(QStringView piece)
{
    if (!key.isEmpty())
        key += KeySeparator;
    key += piece;
}

void GetResultRenderer::CutKey()
{
    const qsizetype separator = key.lastIndexOf(KeySeparator);
    key.truncate(separator < 0 ? 0 : separator);
}

TreeItem GetResultRenderer::Insert(const QString &text, TreeItem under)
{
    return tree->InsertItem(text, under, TreeItem::Last());
}

void GetResultRenderer::Enter(TreeItem item)
{
    if (!item)
        return;
    index->SetAt(key, item);
    keysOfItem[item].append(key);
}

void GetResultRenderer::LiftPlainChildren(TreeItem from, TreeItem keyNode)
{
    if (!keyNode)
        return;
    TreeItem child = tree->GetChildItem(from);
    while (child) {
        const TreeItem next = tree->GetNextSiblingItem(child);
        if (!HasBracket(tree->ItemTextView(child))) {
            CopySubtree(tree, child, keyNode);
            RemoveIndexEntries(index, tree, child, key);
            // Entries made from raw pieces (a key node's entry holds the piece, not the node
            // text) escape the walk above; no entry may outlive its item.
            RemoveEntriesOfSubtree(child);
            tree->DeleteItem(child);
        }
        child = next;
    }
}

void GetResultRenderer::RemoveEntriesOfSubtree(TreeItem top)
{
    std::vector<TreeItem> pending { top };
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        const auto found = keysOfItem.constFind(item);
        if (found != keysOfItem.constEnd()) {
            for (const QString &entry : found.value()) {
                if (index->Lookup(entry) == item)
                    index->RemoveKey(entry);
            }
            keysOfItem.erase(found);
        }
        for (TreeItem child = tree->GetChildItem(item); child;
             child = tree->GetNextSiblingItem(child))
            pending.push_back(child);
    }
}
