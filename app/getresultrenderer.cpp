/*
 * Builds the result tree from text results whose structure is given by braces, commas, colons and
 * brackets. Render clears the tree, the path index and the per-render maps, then RenderText splits
 * each text at braces and hands the token before each brace to OnOpeningBrace or OnClosingBrace.
 * The handlers share key, a backslash-joined path of pieces, with parent and depth; looking key up
 * in the index lets the same path in a later result reuse its item. plainChildren lists each
 * parent's bracket-free children so LiftPlainChildren can move them under a list-key node found
 * later, and keysOfItem lets removed items drop their index entries.
 */
#include "getresultrenderer.h"

#include "ctreecontrol.h"
#include "resultpathindex.h"
#include "resulttreehelpers.h"

#include <algorithm>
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

// Example: "name:eth0" becomes "[name=eth0]"; only the first colon is replaced, so "a:b:c" becomes
// "[a=b:c]", and an empty piece gives "[]".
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
    // The maps are cleared again after the loop because the items they hold matter only to this
    // rendering's lifting.
    ResultPathIndex::DeleteAllItems(tree);
    index->RemoveAll();
    keysOfItem.clear();
    plainChildren.clear();
    for (const std::string &result : results)
        RenderText(QString::fromUtf8(result.data(), qsizetype(result.size())));
    keysOfItem.clear();
    plainChildren.clear();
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
    // Without any brace no handler is called at all, and text after the last brace reaches neither
    // handler.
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
    QString stripped;
    QStringView t = token;
    if (token.contains(QLatin1Char('['))) {
        stripped = token.toString();
        stripped.remove(QLatin1Char('['));
        t = stripped;
    }
    for (;;) {
        const qsizetype comma = t.indexOf(QLatin1Char(','));
        if (comma < 0) {
            // An empty last piece, as after a trailing comma or between two braces, moves parent
            // up one level and cuts the last key piece instead of adding an item.
            if (t.isEmpty()) {
                parent = tree->GetParentItem(parent);
                CutKey();
                return;
            }
            AppendToKey(t);
            // A path already in the index reuses its item, which merges the same path from several
            // results into one branch.
            const TreeItem known = index->Lookup(key);
            if (known) {
                parent = known;
            } else {
                parent = Insert(t, parent);
                Enter(parent);
            }
            return;
        }
        // Pieces before a comma become bracketed key nodes and extend key; the piece after the
        // last comma, handled above, becomes a plain item.
        const QStringView before = t.left(comma);
        QStringView rest = t.mid(comma + 1);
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
            const QString keyNodeText = KeyNodeText(rest.left(keyEnd));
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
    QString stripped;
    QStringView t = token;
    if (token.contains(QLatin1Char(']'))) {
        stripped = token.toString();
        stripped.remove(QLatin1Char(']'));
        t = stripped;
    }
    // With quotes removed, the token is dropped when its last comma ends it or the text after the
    // last comma already occurs before it. Example: "a:1," and "x:1,1" both give an empty token.
    if (t.contains(QLatin1Char(','))) {
        QString unquoted = t.toString();
        unquoted.remove(QLatin1Char('"'));
        const qsizetype lastComma = unquoted.lastIndexOf(QLatin1Char(','));
        const QStringView head = QStringView(unquoted).left(lastComma);
        const QStringView tail = QStringView(unquoted).mid(lastComma + 1);
        if (tail.isEmpty() || head.contains(tail))
            t = QStringView();
    }
    while (t.contains(QLatin1Char(','))) {
        const qsizetype comma = t.indexOf(QLatin1Char(','));
        const QStringView before = t.left(comma);
        QStringView rest = t.mid(comma + 1);
        if (!before.isEmpty()) {
            AppendToKey(before);
            const TreeItem known = index->Lookup(key);
            if (known) {
                parent = known;
            } else {
                // The name is rest up to its colon. When it is empty or begins before, before
                // becomes a key node and the rest of the token is dropped; otherwise before
                // becomes a plain item not entered in the index. Example: before "id:3" with rest
                // "id:4" gives the key node "[id=3]".
                const qsizetype nameEnd = rest.indexOf(QLatin1Char(':'));
                const QStringView name = nameEnd < 0 ? rest : rest.left(nameEnd);
                if (name.isEmpty() || before.startsWith(name)) {
                    parent = Insert(KeyNodeText(before), parent);
                    Enter(parent);
                    rest = QStringView();
                } else {
                    Insert(before, parent);
                }
            }
            CutKey();
        } else if (rest.contains(QLatin1Char(':')) && !rest.contains(QLatin1Char(','))) {
            // A scalar member after a container member of the same object.
            const TreeItem keyNode = Insert(KeyNodeText(rest), parent);
            rest = QStringView();
            LiftPlainChildren(parent, keyNode);
        }
        t = rest;
    }
    // A leftover piece is found or inserted under parent, and up becomes that item's parent.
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

// Example: "a\b\c" becomes "a\b", and "a" becomes empty.
void GetResultRenderer::CutKey()
{
    const qsizetype separator = key.lastIndexOf(KeySeparator);
    key.truncate(separator < 0 ? 0 : separator);
}

// Only bracket-free items are noted, so key nodes are never lifted; an item the tree fails to
// insert is not noted.
TreeItem GetResultRenderer::Insert(QStringView text, TreeItem under)
{
    const TreeItem item = tree->InsertItem(text, under, TreeItem::Last());
    if (item && !HasBracket(text))
        plainChildren[under].push_back(item);
    return item;
}

void GetResultRenderer::Enter(TreeItem item)
{
    if (!item)
        return;
    index->SetAt(key, item);
    keysOfItem.insert(item, key);
}

// Children already moved elsewhere are skipped. Each plain child is copied under keyNode, its
// copy's plain items are noted for later lifts, and the original's index entries and noted lists
// are dropped before it is deleted.
void GetResultRenderer::LiftPlainChildren(TreeItem from, TreeItem keyNode)
{
    if (!keyNode)
        return;
    // Every item of the tree was made by this rendering, so the noted plain children are all
    // of them, in the tree's order (items are only ever appended).
    const std::vector<TreeItem> lifted = plainChildren.take(from);
    for (const TreeItem child : lifted) {
        if (tree->GetParentItem(child) != from)
            continue;
        NotePlainItems(CopySubtree(tree, child, keyNode));
        RemoveIndexEntries(index, tree, child, key);
        ForgetSubtree(child);
        tree->DeleteItem(child);
    }
}

// A stack walk in preorder. Example: children c1, c2, c3 are pushed in that order and reversed to
// c3, c2, c1, so c1 is popped and noted first.
void GetResultRenderer::NotePlainItems(TreeItem top)
{
    std::vector<TreeItem> pending { top };
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        if (!item)
            continue;
        if (!HasBracket(tree->ItemTextView(item)))
            plainChildren[tree->GetParentItem(item)].push_back(item);
        // Children after their parent's turn, first child first, keep each list in order.
        const size_t mark = pending.size();
        for (TreeItem child = tree->GetChildItem(item); child;
             child = tree->GetNextSiblingItem(child))
            pending.push_back(child);
        std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
    }
}

void GetResultRenderer::ForgetSubtree(TreeItem top)
{
    // Entries made from raw pieces (a key node's entry holds the piece, not the node text)
    // escape RemoveIndexEntries; no entry may outlive its item.
    std::vector<TreeItem> pending { top };
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        const auto found = keysOfItem.constFind(item);
        // The entry is removed only when the index still maps that key to this item, so an entry
        // since pointed at another item survives.
        if (found != keysOfItem.constEnd()) {
            if (index->Lookup(found.value()) == item)
                index->RemoveKey(found.value());
            keysOfItem.erase(found);
        }
        plainChildren.remove(item);
        for (TreeItem child = tree->GetChildItem(item); child;
             child = tree->GetNextSiblingItem(child))
            pending.push_back(child);
    }
}
