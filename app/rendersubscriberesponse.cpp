/*
 * Draws gNMI subscribe responses into a result tree. RenderSubscribeResponse finds or makes the
 * tree's ResultPathIndex and empties both on a stream's first response. It then lets a
 * ResponseRenderer draw the update notification; on a sync response it appends the sync-response
 * node and the separator root, expands everything and scrolls. ResponseRenderer turns each update
 * path into a chain of nodes keyed by the backslash-joined pieces of that path, and the index maps
 * each key to its item. A later update therefore reuses the nodes it shares, and only new pieces
 * are inserted, in sorted order. Delete paths are drawn the same way under a "deletes" root, which
 * each notification with deletes appends.
 */
#include "rendersubscriberesponse.h"

#include "ckestravoresults.h"
#include "ctreecontrol.h"
#include "isliteralvalue.h"
#include "pathelemkeys.h"
#include "resultpathindex.h"
#include "resultsession.h"
#include "resulttreehelpers.h"
#include "updatetext.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// Texts from the device end at their first NUL; invalid UTF-8 becomes U+FFFD.
QString Utf16(const std::string &text)
{
    std::string_view view(text);
    // find gives npos when there is no NUL, and substr(0, npos) keeps the whole text.
    view = view.substr(0, view.find('\0'));
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A value as it follows a name: bare when it reads as a literal, else in quotes.
QString ValueText(const QString &value)
{
    return IsLiteralValue(value) ? value : Quoted(value);
}

QString KeyNodeText(const QString &name, const QString &value)
{
    return QLatin1Char('[') + Quoted(name) + QLatin1Char('=') + ValueText(value) + QLatin1Char(']');
}

// The last root with the separator text, else the first root (null on an empty tree). The
// tree remembers the last separator, so this costs the same after any number of roots.
TreeItem SeparatorAnchor(const CTreeControl *tree)
{
    if (const TreeItem separator = tree->FindLastRootWithText(SyncSeparator))
        return separator;
    return tree->GetRootItem();
}

// The element strings of the older path form, still sent by some devices.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const google::protobuf::RepeatedPtrField<std::string> &ElementStrings(const gnmi::Path &path)
{
    return path.element();
}
#pragma GCC diagnostic pop

// Position of the first '/', '[' or ']', or -1 when there is none; for "interface[name=eth0]" it
// is 9.
qsizetype FirstSeparator(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('[') || c == QLatin1Char(']'))
            return i;
    }
    return -1;
}

TreeItem AppendRoot(CTreeControl *tree, const QString &text)
{
    return tree->InsertItem(text, TreeItem(), TreeItem::Last());
}

// Draws one notification. Every node it makes carries its key both on the item and in the index,
// and new roots are sorted only among the roots after anchor.
class ResponseRenderer
{
public:
    ResponseRenderer(CTreeControl *t, ResultPathIndex *x)
        : tree(t)
        , index(x)
    {
    }

    void Notification(const gnmi::Notification &notification)
    {
        if (notification.timestamp() > 0) {
            AppendRoot(tree,
                Quoted(QStringLiteral("timestamp")) + QStringLiteral(": ")
                    + QString::number(notification.timestamp()));
        }
        // Found after the timestamp root is appended and before any update, so every root this
        // notification adds is placed among the roots after the last separator.
        anchor = SeparatorAnchor(tree);
        for (const gnmi::Update &update : notification.update())
            Update(update);
        if (notification.delete__size() > 0)
            Deletes(notification);
    }

private:
    // An entry whose item is gone counts as absent, so a stale entry is replaced, never used.
    TreeItem Find(const QString &key) const
    {
        const TreeItem item = index->Lookup(key);
        return tree->IsValidItem(item) ? item : TreeItem();
    }

    TreeItem InsertSorted(const QString &text, TreeItem parent, const QString &key, TreeItem start)
    {
        const TreeItem after = SortedInsertPosition(tree, start, parent, key);
        const TreeItem item = tree->InsertItem(text, parent, after);
        // The key sits on the item as well as in the index: DeleteChain reads it back from each
        // item to drop the matching entries.
        tree->SetItemKey(item, key);
        index->SetAt(key, item);
        return item;
    }

    // Deletes an item with its subtree and the index entries of every node deleted with it.
    void DeleteChain(TreeItem item)
    {
        // An explicit stack walks the subtree while its children can still be read, removing each
        // entry; the single DeleteItem at the end then takes the whole subtree.
        std::vector<TreeItem> pending { item };
        while (!pending.empty()) {
            const TreeItem current = pending.back();
            pending.pop_back();
            if (tree->HasItemKey(current))
                index->RemoveKey(tree->GetItemKey(current));
            for (TreeItem child = tree->GetChildItem(current); child;
                 child = tree->GetNextSiblingItem(child))
                pending.push_back(child);
        }
        tree->DeleteItem(item);
    }

    void Update(const gnmi::Update &update)
    {
        QString key;
        TreeItem parent;
        const QString value = Utf16(kestravo::UpdateValueText(update));
        const gnmi::Path &path = update.path();

        // Element strings: every piece between "/", "[" and "]" is one node of one chain.
        const auto &elementStrings = ElementStrings(path);
        // For the strings "interfaces" and "interface[name=eth0]" the pieces are "interfaces",
        // "interface" and "name=eth0". They give the keys \interfaces, \interfaces\interface and
        // \interfaces\interface\name=eth0, each node a child of the one before.
        for (int e = 0; e < elementStrings.size(); ++e) {
            QString rest = Utf16(elementStrings.Get(e));
            const bool lastString = e == elementStrings.size() - 1;
            while (!rest.isEmpty()) {
                QString piece;
                const qsizetype cut = FirstSeparator(rest);
                if (cut >= 0) {
                    piece = rest.left(cut);
                    rest = rest.mid(cut + 1);
                } else {
                    piece = rest;
                    rest.clear();
                }
                // Adjacent separators such as "][" leave empty pieces, which add no level.
                if (piece.isEmpty())
                    continue;
                key += QLatin1Char('\\') + piece;
                // A node that already exists is reused as it is, and its text is left unchanged.
                if (const TreeItem found = Find(key)) {
                    parent = found;
                    continue;
                }
                QString text;
                const qsizetype equals = piece.indexOf(QLatin1Char('='));
                if (equals >= 0) {
                    text = KeyNodeText(piece.left(equals), piece.mid(equals + 1));
                } else {
                    text = Quoted(piece) + QLatin1Char(':');
                    // Only the final piece of the last element string carries the update's value
                    // in its text, and only when that piece is not a key pair.
                    if (lastString && rest.isEmpty() && !value.isEmpty())
                        text += ValueText(value);
                }
                parent = InsertSorted(text, parent, key, anchor);
            }
        }

        // PathElem elements start their chain at the root again.
        parent = TreeItem();
        // The parent starts again at no item, so the first element becomes a root. The key keeps
        // growing, though: when a path also has element strings, these keys extend the
        // element-string key.
        for (int i = 0; i < path.elem_size(); ++i) {
            const gnmi::PathElem &elem = path.elem(i);
            // Only the last element shows a value, and only when the update has one; for the
            // others leafValue stays empty.
            const QString leafValue
                = (i == path.elem_size() - 1 && update.has_val()) ? value : QString();
            const QString name = Utf16(elem.name());

            // A leaf that repeats the key of the list entry it belongs to is not drawn.
            const QString lastPart
                = key.mid(qMax<qsizetype>(key.lastIndexOf(QLatin1Char('\\')), 0));
            // lastPart runs from the last backslash of key, or is all of key when there is none,
            // and includes any key pairs appended to it. E.g. with key
            // \interfaces\interface[name=eth0] and a leaf "name" with value eth0, "[name=eth0]" is
            // found. The leaf is skipped, and parent and key stay at the list entry.
            if (lastPart.contains(
                    QLatin1Char('[') + name + QLatin1Char('=') + leafValue + QLatin1Char(']')))
                continue;

            // The value is part of the key, so each different value of a leaf becomes a sibling
            // node of its own rather than changing the old one.
            key += QLatin1Char('\\') + name;
            if (!leafValue.isEmpty())
                key += QLatin1Char(':') + leafValue;
            if (const TreeItem found = Find(key)) {
                parent = found;
            } else {
                QString text = Quoted(name) + QLatin1Char(':');
                if (!leafValue.isEmpty())
                    text += ValueText(leafValue);
                parent = InsertSorted(text, parent, key, anchor);
            }

            // Keys in ascending name order, whatever order the key map yields them in.
            QString chain = key;
            for (const kestravo::PathElemKeys::Entry *entry : kestravo::PathElemKeys(elem)) {
                const std::string &keyName = entry->first;
                const std::string &keyValue = entry->second;
                const QString pair = QLatin1Char('[') + Utf16(keyName) + QLatin1Char('=')
                    + Utf16(keyValue) + QLatin1Char(']');
                // chain holds every pair so far and alone only the current one, so the two match
                // for the first pair. For keys a=1 and b=2, the second pair gives chain
                // K[a=1][b=2] and alone K[b=2]; an existing K[b=2] is deleted with its subtree.
                const QString alone = key + pair;
                chain += pair;
                // The entry's keys came in another order before: that chain goes.
                if (chain != alone) {
                    if (const TreeItem stale = Find(alone))
                        DeleteChain(stale);
                }
                // Each pair is its own node nested under the previous one, so the last pair's node
                // becomes the parent of the next element.
                if (const TreeItem found = Find(chain)) {
                    parent = found;
                } else {
                    parent = InsertSorted(
                        KeyNodeText(Utf16(keyName), Utf16(keyValue)), parent, chain, anchor);
                }
            }
            // The next element's key continues after all the pairs; the pairs follow the name with
            // no backslash between them.
            key = chain;
        }
    }

    // Delete keys join names with '/' rather than backslashes, so each is a single index piece and
    // never equals an update key, which begins with a backslash.
    void Deletes(const gnmi::Notification &notification)
    {
        const TreeItem deletes
            = AppendRoot(tree, Quoted(QStringLiteral("deletes")) + QLatin1Char(':'));
        TreeItem previous = deletes;
        for (const gnmi::Path &path : notification.delete_()) {
            QString key;
            for (const gnmi::PathElem &elem : path.elem()) {
                key += QLatin1Char('/') + Utf16(elem.name());
                // Only the key whose name sorts first enters a delete key.
                const kestravo::PathElemKeys keys(elem);
                if (!keys.empty()) {
                    const kestravo::PathElemKeys::Entry *firstKey = *keys.begin();
                    key += QLatin1Char('[') + Utf16(firstKey->first) + QLatin1Char('=')
                        + Utf16(firstKey->second) + QLatin1Char(']');
                }
                if (const TreeItem found = Find(key)) {
                    previous = found;
                    continue;
                }
                // previous carries over from the last node made or found, across paths as well. A
                // node goes under previous only when its key contains previous's key. The deletes
                // root has no key, so it stays the parent of first names. For /a/b then /a/c, /a
                // is found the second time and /a/c is placed under it.
                TreeItem parent = previous;
                if (tree->HasItemKey(previous) && !key.contains(tree->ItemKeyView(previous)))
                    parent = deletes;
                previous = InsertSorted(
                    Quoted(Utf16(elem.name())) + QLatin1Char(':'), parent, key, deletes);
            }
        }
    }

    CTreeControl *tree;
    ResultPathIndex *index;
    // Set by Notification before any Update runs.
    TreeItem anchor;
};

} // namespace

void RenderSubscribeResponse(CKestravoResults *results, quint64 sessionId,
    const gnmi::SubscribeResponse &response, bool first)
{
    ResultSession *session = results ? results->SessionById(sessionId) : nullptr;
    if (!session || !session->ResultTree())
        return;
    RenderSubscribeResponse(session->ResultTree(), response, first);
}

void RenderSubscribeResponse(
    CTreeControl *tree, const gnmi::SubscribeResponse &response, bool first)
{
    // The index is made as a child of the tree, so Of finds the same index for every later
    // response.
    ResultPathIndex *index = ResultPathIndex::Of(tree);
    if (!index)
        index = new ResultPathIndex(tree);
    if (first)
        ResultPathIndex::DeleteAllItems(tree);
    // Taken before this response adds a separator, so it is the previous batch's separator. It is
    // null after a first response has emptied the tree, and then nothing is scrolled.
    const TreeItem separator = SeparatorAnchor(tree);
    if (response.has_update())
        ResponseRenderer(tree, index).Notification(response.update());
    if (response.response_case() == gnmi::SubscribeResponse::kSyncResponse) {
        AppendRoot(tree,
            Quoted(QStringLiteral("sync-response")) + QStringLiteral(": ")
                + (response.sync_response() ? QStringLiteral("true") : QStringLiteral("false")));
        // The separator closes the batch and becomes the anchor for the roots of the next
        // notification.
        AppendRoot(tree, SyncSeparator);
        ExpandAllItems(tree);
        if (separator)
            tree->EnsureVisible(separator);
    }
}
