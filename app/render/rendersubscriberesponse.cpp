#include "rendersubscriberesponse.h"

#include "ctreecontrol.h"
#include "decodeutf8.h"
#include "isliteralvalue.h"
#include "itemtextrules.h"
#include "pathelemkeys.h"
#include "resultpathindex.h"
#include "resulttreehelpers.h"
#include "updatetext.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Texts from the device end at their first NUL; invalid UTF-8 becomes U+FFFD.
QString Utf16(const std::string &text)
{
    const std::string_view view(text);
    return DecodeUtf8(view.substr(0, view.find('\0')));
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

// A leaf's value as it follows its name: a leaf list's array bare (JSON values and typed leaf
// lists both write one), as the Get tree draws it; any other value as ValueText gives it.
QString LeafValueText(const QString &value)
{
    return IsArrayText(value) ? value : ValueText(value);
}

// The text of a key node of a path: "[", the key name in quotes, "=", the value (bare when
// literal), "]".
QString NameValueKeyNodeText(const QString &name, const QString &value)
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
        anchor = SeparatorAnchor(tree);
        for (const gnmi::Update &update : notification.update())
            Update(update);
        if (notification.delete__size() > 0)
            Deletes(notification);
    }

private:
    using Key = ResultPathIndex::Key;

    // An entry whose item is gone counts as absent, so a stale entry is replaced, never used.
    TreeItem LiveEntryItem(std::optional<Key> key) const
    {
        if (!key)
            return TreeItem();
        const TreeItem item = index->EntryItem(*key);
        return tree->IsValidItem(item) ? item : TreeItem();
    }

    // The key of base + suffix, and its item when it is drawn. The key is made only when a
    // node is to be inserted under it, so a lookup alone leaves the index as it was.
    struct Step
    {
        Key base;
        QString suffix;
        std::optional<Key> key;
        TreeItem item;
    };

    Step FindStep(Key base, QString suffix) const
    {
        Step step { base, std::move(suffix), std::nullopt, TreeItem() };
        step.key = index->FindExtended(base, step.suffix);
        step.item = LiveEntryItem(step.key);
        return step;
    }

    // The node holds its key as a handle of the index, which is the tree's key source.
    TreeItem InsertSorted(const QString &text, TreeItem parent, Step &step, TreeItem start)
    {
        if (!step.key)
            step.key = index->Extend(step.base, step.suffix);
        const TreeItem item = InsertSortedItem(tree, text, start, parent, *step.key);
        tree->SetItemKeyHandle(item, *step.key);
        index->SetAt(*step.key, item);
        return item;
    }

    void RemoveKeyOf(TreeItem item)
    {
        quint32 handle = 0;
        if (tree->GetItemKeyHandle(item, &handle))
            index->RemoveKey(Key(handle));
        else if (tree->HasItemKey(item))
            index->RemoveKey(tree->GetItemKey(item));
    }

    // Deletes an item with its subtree and the index entries of every node deleted with it.
    void DeleteChain(TreeItem item)
    {
        std::vector<TreeItem> pending { item };
        while (!pending.empty()) {
            const TreeItem current = pending.back();
            pending.pop_back();
            RemoveKeyOf(current);
            for (TreeItem child = tree->GetChildItem(current); child;
                 child = tree->GetNextSiblingItem(child))
                pending.push_back(child);
        }
        tree->DeleteItem(item);
    }

    void Update(const gnmi::Update &update)
    {
        Key key = ResultPathIndex::EmptyKey;
        TreeItem parent;
        QString value = Utf16(kestravo::UpdateValueText(update));
        // A leaf list is drawn and keyed as the Get tree draws it, without blanks between
        // its elements.
        if (IsArrayText(value))
            value = WithoutJsonBlanks(value);
        const gnmi::Path &path = update.path();
        const QString backslash(QLatin1Char('\\'));

        // Element strings: every piece between "/", "[" and "]" is one node of one chain.
        const auto &elementStrings = ElementStrings(path);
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
                if (piece.isEmpty())
                    continue;
                Step step = FindStep(key, backslash + piece);
                if (step.item) {
                    parent = step.item;
                    key = *step.key;
                    continue;
                }
                QString text;
                const qsizetype equals = piece.indexOf(QLatin1Char('='));
                if (equals >= 0) {
                    text = NameValueKeyNodeText(piece.left(equals), piece.mid(equals + 1));
                } else {
                    text = Quoted(piece) + QLatin1Char(':');
                    if (lastString && rest.isEmpty() && !value.isEmpty())
                        text += LeafValueText(value);
                }
                parent = InsertSorted(text, parent, step, anchor);
                key = *step.key;
            }
        }

        // PathElem elements start their chain at the root again.
        parent = TreeItem();
        for (int i = 0; i < path.elem_size(); ++i) {
            const gnmi::PathElem &elem = path.elem(i);
            const QString leafValue
                = (i == path.elem_size() - 1 && update.has_val()) ? value : QString();
            const QString name = Utf16(elem.name());

            // A leaf that repeats the key of the list entry it belongs to is not drawn. The
            // text from the key's last backslash is that backslash and the key's last piece;
            // the backslash cannot begin a match, which starts with "[".
            if (index->LastPiece(key).contains(
                    QLatin1Char('[') + name + QLatin1Char('=') + leafValue + QLatin1Char(']')))
                continue;

            QString suffix = backslash + name;
            if (!leafValue.isEmpty())
                suffix += QLatin1Char(':') + leafValue;
            Step step = FindStep(key, std::move(suffix));
            if (step.item) {
                parent = step.item;
            } else {
                QString text = Quoted(name) + QLatin1Char(':');
                if (!leafValue.isEmpty())
                    text += LeafValueText(leafValue);
                parent = InsertSorted(text, parent, step, anchor);
            }
            key = *step.key;

            // Keys in ascending name order, whatever order the key map yields them in.
            Key chain = key;
            bool firstKey = true;
            for (const kestravo::PathElemKeys::Entry *entry : kestravo::PathElemKeys(elem)) {
                const std::string &keyName = entry->first;
                const std::string &keyValue = entry->second;
                const QString pair = QLatin1Char('[') + Utf16(keyName) + QLatin1Char('=')
                    + Utf16(keyValue) + QLatin1Char(']');
                // The entry's keys came in another order before: that chain goes. From the
                // second key on, the key with this pair alone differs from the chain.
                if (!firstKey) {
                    if (const TreeItem stale = LiveEntryItem(index->FindExtended(key, pair)))
                        DeleteChain(stale);
                }
                firstKey = false;
                Step link = FindStep(chain, pair);
                if (link.item) {
                    parent = link.item;
                } else {
                    parent = InsertSorted(NameValueKeyNodeText(Utf16(keyName), Utf16(keyValue)),
                        parent, link, anchor);
                }
                chain = *link.key;
            }
            key = chain;
        }
    }

    void Deletes(const gnmi::Notification &notification)
    {
        const TreeItem deletes
            = AppendRoot(tree, Quoted(QStringLiteral("deletes")) + QLatin1Char(':'));
        TreeItem previous = deletes;
        for (const gnmi::Path &path : notification.delete_()) {
            Key key = ResultPathIndex::EmptyKey;
            for (const gnmi::PathElem &elem : path.elem()) {
                QString suffix = QLatin1Char('/') + Utf16(elem.name());
                // Only the key whose name sorts first enters a delete key.
                const kestravo::PathElemKeys keys(elem);
                if (!keys.empty()) {
                    const kestravo::PathElemKeys::Entry *firstKey = *keys.begin();
                    suffix += QLatin1Char('[') + Utf16(firstKey->first) + QLatin1Char('=')
                        + Utf16(firstKey->second) + QLatin1Char(']');
                }
                Step step = FindStep(key, std::move(suffix));
                if (step.item) {
                    previous = step.item;
                    key = *step.key;
                    continue;
                }
                TreeItem parent = previous;
                if (tree->HasItemKey(previous)) {
                    const QString text = index->Text(key) + step.suffix;
                    if (!text.contains(tree->GetItemKey(previous)))
                        parent = deletes;
                }
                previous = InsertSorted(
                    Quoted(Utf16(elem.name())) + QLatin1Char(':'), parent, step, deletes);
                key = *step.key;
            }
        }
    }

    CTreeControl *tree;
    ResultPathIndex *index;
    TreeItem anchor;
};

} // namespace

void RenderSubscribeResponse(
    CTreeControl *tree, const gnmi::SubscribeResponse &response, bool first)
{
    ResultPathIndex *index = ResultPathIndex::Of(tree);
    if (!index)
        index = new ResultPathIndex(tree);
    if (first)
        ResultPathIndex::DeleteAllItems(tree);
    // Between responses no handle is held, so the keys that deleted nodes left behind can go.
    index->Compact(tree);
    const TreeItem separator = SeparatorAnchor(tree);
    if (response.has_update())
        ResponseRenderer(tree, index).Notification(response.update());
    if (response.response_case() == gnmi::SubscribeResponse::kSyncResponse) {
        AppendRoot(tree,
            Quoted(QStringLiteral("sync-response")) + QStringLiteral(": ")
                + (response.sync_response() ? QStringLiteral("true") : QStringLiteral("false")));
        AppendRoot(tree, SyncSeparator);
        ExpandAllItems(tree);
        if (separator)
            tree->EnsureVisible(separator);
    }
}
