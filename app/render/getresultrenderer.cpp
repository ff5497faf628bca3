#include "getresultrenderer.h"

#include "commonprefix.h"
#include "ctreecontrol.h"
#include "decodeutf8.h"
#include "itemtextrules.h"
#include "resultpathindex.h"
#include "resulttreehelpers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The first c in text from `from` on, -1 when there is none. The texts searched are the
// pieces of one token, a few dozen characters as a rule, and a plain loop over them costs
// less than setting up the library's search.
qsizetype IndexOf(QStringView text, char16_t c, qsizetype from = 0)
{
    const QChar *const at = std::find(text.begin() + from, text.end(), QChar(c));
    return at == text.end() ? -1 : at - text.begin();
}

bool Contains(QStringView text, char16_t c)
{
    return IndexOf(text, c) >= 0;
}

bool HasNameColon(QStringView text)
{
    return MemberNameColon(text) >= 0;
}

// Whether before begins with the name of rest's first member (rest up to the colon that ends
// it, all of rest without one). Only as much of rest as before is long is looked at, so that
// a long run of members without a colon (the elements of a leaf list) stays linear.
bool BeginsWithName(QStringView before, QStringView rest)
{
    const QStringView window = rest.first(std::min(rest.size(), before.size() + 1));
    const qsizetype colon = MemberNameColon(window);
    if (colon >= 0)
        return before.startsWith(window.first(colon));
    // The name is rest whole when rest fits the window; otherwise it is longer than before.
    return window.size() == rest.size() && before.startsWith(rest);
}

// A piece that is nothing but the end of an array ("]", blanks aside): structure, not data.
bool ClosesArray(QStringView piece)
{
    bool bracket = false;
    for (const QChar c : piece) {
        if (c == QLatin1Char(']'))
            bracket = true;
        else if (!IsJsonBlank(c))
            return false;
    }
    return bracket;
}

// Whether a token is one comma, blanks aside: what stands between two entries of a list.
bool IsLoneComma(QStringView token)
{
    int commas = 0;
    for (const QChar c : token) {
        if (c == QLatin1Char(','))
            ++commas;
        else if (!IsJsonBlank(c))
            return false;
    }
    return commas == 1;
}

QChar LastNonBlank(QStringView text)
{
    for (qsizetype i = text.size(); i-- > 0;) {
        if (!IsJsonBlank(text[i]))
            return text[i];
    }
    return QChar();
}

// Whether a and b are the same text once their double quotes are left out.
bool SameWithoutQuotes(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        while (i < a.size() && a[i] == QLatin1Char('"'))
            ++i;
        while (j < b.size() && b[j] == QLatin1Char('"'))
            ++j;
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i++] != b[j++])
            return false;
    }
}

// The characters besides the braces that the scan of a text notes, as bits: what a token holds
// of them, found on the way to its end, spares the rules a search of it.
enum TokenHas : unsigned {
    HasComma = 1,
    HasOpeningBracket = 2,
    HasClosingBracket = 4,
    IsBrace = 8,
    HasBlank = 16,
    IsQuote = 32,
    // A string of the token holds a comma or a bracket, which cut nothing there.
    HasQuotedStructure = 64,
};

constexpr std::array<quint8, 128> NotedCharacters = [] {
    std::array<quint8, 128> noted {};
    noted[','] = HasComma;
    noted['['] = HasOpeningBracket;
    noted[']'] = HasClosingBracket;
    noted['{'] = IsBrace;
    noted['}'] = IsBrace;
    noted['"'] = IsQuote;
    for (const char blank : { ' ', '\t', '\n', '\r' })
        noted[size_t(blank)] = HasBlank;
    return noted;
}();

// text without every c: text itself when it has none, else a copy in scratch (whose room
// is kept from one token to the next).
QStringView Without(QStringView text, char16_t c, QString &scratch)
{
    const qsizetype first = IndexOf(text, c);
    if (first < 0)
        return text;
    if (scratch.size() < text.size())
        scratch.resize(text.size());
    QChar *const begin = scratch.data();
    QChar *const out = std::remove_copy(
        text.begin() + first + 1, text.end(), std::copy_n(text.begin(), first, begin), QChar(c));
    return QStringView(begin, out - begin);
}

} // namespace

GetResultRenderer::GetResultRenderer(CTreeControl *resultTree, ResultPathIndex *pathIndex)
    : tree(resultTree)
    , index(pathIndex)
{
}

QString GetResultRenderer::MemberKeyNodeText(QStringView piece)
{
    QString room;
    return MemberKeyNodeText(piece, room).toString();
}

QStringView GetResultRenderer::MemberKeyNodeText(QStringView piece, QString &room)
{
    const qsizetype length = piece.size() + 2;
    if (room.size() < length)
        room.resize(length);
    QChar *const text = room.data();
    text[0] = QLatin1Char('[');
    std::copy(piece.begin(), piece.end(), text + 1);
    text[length - 1] = QLatin1Char(']');
    const qsizetype colon = MemberNameColon(piece);
    if (colon >= 0)
        text[colon + 1] = QLatin1Char('=');
    return QStringView(text, length);
}

void GetResultRenderer::Render(const std::vector<std::string> &results)
{
    if (!tree || !index)
        return;
    ResultPathIndex::DeleteAllItems(tree);
    index->RemoveAll();
    liftedRows = {};
    resumePoints.clear();
    resumeFrames.clear();
    // Two rooms, so that the text drawn last stays at hand while the next one is decoded.
    QString rooms[2];
    for (size_t n = 0; n < results.size(); ++n) {
        const QStringView text = DecodeUtf8(results[n], rooms[n % 2]);
        RenderText(text);
        previousText = text;
    }
    previousText = QStringView();
    resumePoints = {};
    resumeFrames = {};
    frames = {};
    closedEntry.reset();
    PlaceLiftedItems();
    // The entries of lifted items were left to lapse; none may outlive the call.
    if (anyLifted)
        index->RemoveEntriesWhere([this](TreeItem item) { return NotesOf(item).lifted; });
    liftNotes = {};
    anyLifted = false;
    addedBelowLifted = {};
    addingBelowLifted = false;
    liftedRows = {};
    scratch = QString();
    keyNodeScratch = QString();
    reader = PieceReader();
    readToken = QStringView();
    tokenRead = false;
    memberColons = {};
    ExpandAllItems(tree);
    tree->EnsureVisible(tree->GetRootItem());
}

void GetResultRenderer::RenderText(QStringView text)
{
    key = ResultPathIndex::EmptyKey;
    parent = TreeItem();
    frames.clear();
    closedEntry.reset();
    movedAwayAt = -1;
    // The opening brace of the whole text is not structure: it only ends the token before
    // the first member.
    const qsizetype first = IndexOf(text, u'{');
    qsizetype tokenStart = first < 0 ? 0 : first + 1;
    // A prefix this text shares with the one drawn last up to one of its resume points leaves
    // the scan where it left the last text: the tokens of that prefix only find what they
    // found or drew then.
    const qsizetype common = resumePoints.empty() ? 0 : CommonPrefixLength(text, previousText);
    const auto resume = std::upper_bound(resumePoints.begin(), resumePoints.end(), common,
        [](qsizetype end, const ResumePoint &point) { return end < point.end; });
    resumePoints.erase(resume, resumePoints.end());
    if (!resumePoints.empty()) {
        const ResumePoint &point = resumePoints.back();
        tokenStart = point.end;
        key = point.key;
        parent = point.parent;
        movedAwayAt = point.movedAwayAt;
        frames.assign(resumeFrames.begin(), resumeFrames.begin() + point.frameCount);
    }
    recording = true;
    const char16_t *const units = text.utf16();
    unsigned has = 0;
    JsonStrings strings;
    bool unclosedMet = false;
    for (qsizetype p = tokenStart; p < text.size(); ++p) {
        const char16_t c = units[p];
        if (c >= NotedCharacters.size() || !NotedCharacters[c])
            continue;
        if (c == u'"') {
            const qsizetype end = strings.StringAt(text, p);
            if (end < 0) {
                if (strings.MetUnclosed() && !unclosedMet) {
                    unclosedMet = true;
                    // A quote never closed holds the rest of its token (PieceReader). What it
                    // is depends on all the rest of this text, which the next one need not
                    // share: no later prefix is one to resume from.
                    has |= HasQuotedStructure;
                    if (recording)
                        resumeFrames = frames;
                    recording = false;
                }
                continue;
            }
            for (++p; p < end; ++p) {
                const char16_t inside = units[p];
                if (inside < NotedCharacters.size()
                    && NotedCharacters[inside] & (HasComma | HasOpeningBracket | HasClosingBracket))
                    has |= HasQuotedStructure;
            }
            continue;
        }
        if (c == u'{' || c == u'}') {
            const QStringView token = text.sliced(tokenStart, p - tokenStart);
            tokenStart = p + 1;
            if (c == u'{') {
                OnOpeningBrace(token, has);
                if (recording)
                    resumePoints.push_back({ tokenStart, key, frames.size(), parent, movedAwayAt });
            } else {
                if (recording)
                    resumeFrames = frames;
                recording = false;
                OnClosingBrace(token, has);
            }
            has = 0;
        } else {
            has |= NotedCharacters[c];
        }
    }
    if (recording)
        resumeFrames = frames;
}

void GetResultRenderer::OnOpeningBrace(QStringView token, unsigned has)
{
    const std::optional<Frame> entryBefore = std::exchange(closedEntry, std::nullopt);
    if (entryBefore && IsLoneComma(token)) {
        // The next entry of a list, drawn beside the entries before it.
        frames.push_back({ parent, key, entryBefore->start, entryBefore->startKey, true });
        parent = entryBefore->start;
        key = entryBefore->startKey;
        return;
    }
    const bool inListEntry = !frames.empty() && frames.back().listEntry;
    const bool opensListEntry = LastNonBlank(token) == QLatin1Char('[');
    memberColonsOf = QStringView();
    const QStringView whole = ReadToken(token, has, PieceReader::Unpaired::DropOpening);
    QStringView t = whole;
    for (;;) {
        const qsizetype comma = has & HasComma ? NextCut(t) : -1;
        if (comma < 0) {
            // The member whose value the object is; the object's members go below it.
            const TreeItem holder = parent;
            const Key holderKey = key;
            if (!t.isEmpty() && !ClosesArray(t)) {
                AppendToKey(t);
                const TreeItem known = LiveEntryItem(key);
                if (known) {
                    MoveTo(known);
                } else {
                    parent = Insert(t, parent);
                    Enter(key, parent);
                }
            }
            frames.push_back({ holder, holderKey, parent, key, opensListEntry });
            return;
        }
        const QStringView before = t.first(comma);
        QStringView rest = t.sliced(comma + 1);
        if (!before.isEmpty()) {
            if (ClosesArray(before)) {
                // The end of an array held by an earlier member.
            } else if (inListEntry && !HasArrayValue(before)) {
                // A key of the list entry: the key nodes nest in their order.
                AppendToKey(before);
                const TreeItem known = LiveEntryItem(key);
                if (known) {
                    MoveTo(known);
                } else {
                    parent = Insert(MemberKeyNodeText(before, keyNodeScratch), parent);
                    Enter(key, parent);
                }
            } else {
                // A leaf of a plain object (or a leaf list, which is never a key), entered so
                // that a text along the same path finds it instead of drawing it again.
                EnterLeaf(before);
            }
        } else if (NextCut(rest) >= 0 && MemberHasNameColon(whole, rest.data() - whole.data())) {
            const qsizetype keyEnd = NextCut(rest);
            if (HasArrayValue(rest.first(keyEnd))) {
                // A leaf list after a container: a leaf like any other, never a key.
                EnterLeaf(rest.first(keyEnd));
                t = rest.sliced(keyEnd + 1);
                continue;
            }
            // A list key that follows earlier members of its entry: the key node takes over
            // the members drawn so far.
            const QStringView keyNodeText = MemberKeyNodeText(rest.first(keyEnd), keyNodeScratch);
            rest = rest.sliced(keyEnd + 1);
            const TreeItem keyNode = Insert(keyNodeText, parent);
            LiftPlainChildren(parent, keyNode);
            StopResuming();
            AppendToKey(keyNodeText);
            Enter(key, keyNode);
            parent = keyNode;
        }
        t = rest;
    }
}

bool GetResultRenderer::MemberHasNameColon(QStringView t, qsizetype from)
{
    if (memberColonsOf.data() != t.data() || memberColonsOf.size() != t.size()) {
        memberColonsOf = t;
        memberColons.assign(size_t(t.size()) + 1, 0);
    }
    constexpr quint8 None = 1;
    constexpr quint8 One = 2;
    // A member ends at the first comma outside its name's quotes, and the next member starts
    // there, whichever member the scan began with: every member passed on the way to the
    // answer shares it. The first walk finds the answer, the second notes it for them.
    const auto next = [t](qsizetype s, quint8 &answer) {
        qsizetype i = s;
        while (i < t.size() && IsJsonBlank(t[i]))
            ++i;
        if (i < t.size() && t[i] == QLatin1Char('"')) {
            i = JsonStringEnd(t, i);
            if (i < 0) {
                answer = None;
                return s;
            }
            ++i;
        }
        while (i < t.size() && t[i] != QLatin1Char(':') && t[i] != QLatin1Char(','))
            ++i;
        if (i == t.size() || t[i] == QLatin1Char(':')) {
            answer = i == t.size() ? None : One;
            return s;
        }
        return i + 1;
    };
    quint8 answer = 0;
    for (qsizetype s = from; !answer;) {
        if (memberColons[size_t(s)])
            answer = memberColons[size_t(s)];
        else
            s = next(s, answer);
    }
    for (qsizetype s = from; !memberColons[size_t(s)];) {
        memberColons[size_t(s)] = answer;
        quint8 ignored = 0;
        s = next(s, ignored);
        if (ignored)
            break;
    }
    return answer == One;
}

void GetResultRenderer::OnClosingBrace(QStringView token, unsigned has)
{
    closedEntry.reset();
    QStringView t = ReadToken(token, has, PieceReader::Unpaired::DropClosing);
    if (has & HasComma)
        t = WithoutRepeatedLastPiece(t);
    for (qsizetype comma; has & HasComma && (comma = NextCut(t)) >= 0;) {
        const QStringView before = t.first(comma);
        QStringView rest = t.sliced(comma + 1);
        if (!before.isEmpty()) {
            // The key with before appended is looked up without being made: a plain leaf is
            // neither entered nor kept as a key.
            const std::optional<Key> below = index->FindAppended(key, before);
            const TreeItem known = below ? LiveEntryItem(*below) : TreeItem();
            if (known) {
                MoveTo(known);
            } else if (!HasArrayValue(before) && BeginsWithName(before, rest)) {
                const Key at = index->Append(key, before);
                parent = Insert(MemberKeyNodeText(before, keyNodeScratch), parent);
                Enter(at, parent);
                rest = QStringView();
            } else {
                Insert(before, parent);
            }
            // Appending before and cutting again leaves the key as it was, unless before has
            // backslashes of its own: the cut then ends at its last one.
            if (Contains(before, u'\\'))
                key = index->Cut(index->Append(key, before));
        } else if (NextCut(rest) < 0 && HasNameColon(rest) && !HasArrayValue(rest)) {
            // A scalar member after a container member of the same object.
            const TreeItem keyNode = Insert(MemberKeyNodeText(rest, keyNodeScratch), parent);
            rest = QStringView();
            LiftPlainChildren(parent, keyNode);
            StopResuming();
        }
        t = rest;
    }
    if (!t.isEmpty())
        EnterLeaf(t);
    // Back to where the members around the object are drawn.
    if (frames.empty()) {
        key = ResultPathIndex::EmptyKey;
        parent = TreeItem();
        return;
    }
    const Frame closed = frames.back();
    frames.pop_back();
    parent = closed.holder;
    key = closed.holderKey;
    if (movedAwayAt > qsizetype(frames.size()))
        movedAwayAt = -1;
    if (closed.listEntry)
        closedEntry = closed;
}

QStringView GetResultRenderer::ReadToken(
    QStringView token, unsigned has, PieceReader::Unpaired drop)
{
    // Without blanks, without a '[' (so without an array written whole) and without strings
    // that hold commas or brackets, every comma cuts and the brackets that go are all of one
    // kind.
    tokenRead = has & (HasBlank | HasOpeningBracket | HasQuotedStructure);
    if (!tokenRead) {
        readToken = QStringView();
        return drop == PieceReader::Unpaired::DropClosing && has & HasClosingBracket
            ? Without(token, u']', scratch)
            : token;
    }
    readToken = reader.Read(token, drop);
    return readToken;
}

qsizetype GetResultRenderer::NextCut(QStringView t) const
{
    if (!tokenRead)
        return IndexOf(t, u',');
    const qsizetype from = t.data() - readToken.data();
    const std::vector<qsizetype> &cuts = reader.Cuts();
    const auto cut = std::lower_bound(cuts.begin(), cuts.end(), from);
    return cut != cuts.end() && *cut < from + t.size() ? *cut - from : -1;
}

QStringView GetResultRenderer::WithoutRepeatedLastPiece(QStringView t) const
{
    qsizetype lastCut = -1;
    for (qsizetype cut; (cut = NextCut(t.sliced(lastCut + 1))) >= 0;)
        lastCut += cut + 1;
    if (lastCut < 0)
        return t;
    // An empty last piece (a comma before the brace) is no leaf: the comma goes.
    const QStringView last = t.sliced(lastCut + 1);
    if (last.isEmpty())
        return t.first(lastCut);
    for (qsizetype start = 0; start < lastCut;) {
        const qsizetype end = start + NextCut(t.sliced(start));
        if (SameWithoutQuotes(t.sliced(start, end - start), last))
            return t.first(lastCut);
        start = end + 1;
    }
    return t;
}

void GetResultRenderer::EnterLeaf(QStringView piece)
{
    const Key at = index->Append(key, piece);
    if (!LiveEntryItem(at))
        Enter(at, Insert(piece, parent));
}

void GetResultRenderer::MoveTo(TreeItem item)
{
    if (movedAwayAt < 0 && tree->GetParentItem(item) != parent)
        movedAwayAt = qsizetype(frames.size());
    parent = item;
}

void GetResultRenderer::StopResuming()
{
    // A lift deletes items and index entries, which the prefixes drawn so far may lead to.
    recording = false;
    resumePoints.clear();
}

void GetResultRenderer::AppendToKey(QStringView piece)
{
    key = index->Append(key, piece);
}

void GetResultRenderer::CutKey()
{
    key = index->Cut(key);
}

TreeItem GetResultRenderer::Insert(QStringView text, TreeItem under)
{
    const TreeItem item = tree->InsertItem(text, under, TreeItem::Last());
    // Below a lifted item (a place an open object remembers may lie there): a later lift of
    // that subtree takes it too.
    if (addingBelowLifted && under && item) {
        const LiftNotes notes = NotesOf(under);
        if (notes.lifted || notes.addedBelow) {
            NotesFor(item).addedBelow = true;
            addedBelowLifted.push_back(item);
        }
    }
    return item;
}

TreeItem GetResultRenderer::LiveEntryItem(Key at) const
{
    const TreeItem item = index->EntryItem(at);
    // An entry of an item that a lift took counts as absent.
    return anyLifted && NotesOf(item).lifted ? TreeItem() : item;
}

GetResultRenderer::LiftNotes GetResultRenderer::NotesOf(TreeItem item) const
{
    const size_t slot = quint32(item.toId());
    return slot < liftNotes.size() ? liftNotes[slot] : LiftNotes();
}

GetResultRenderer::LiftNotes &GetResultRenderer::NotesFor(TreeItem item)
{
    const size_t slot = quint32(item.toId());
    if (slot >= liftNotes.size())
        liftNotes.resize(std::max(slot + 1, liftNotes.size() + liftNotes.size() / 2));
    return liftNotes[slot];
}

void GetResultRenderer::Enter(Key at, TreeItem item)
{
    if (item)
        index->SetAt(at, item);
}

void GetResultRenderer::LiftPlainChildren(TreeItem from, TreeItem keyNode)
{
    if (!keyNode)
        return;
    // What the lift takes: all that a group of from brings (its items are plain), then the
    // plain children of from that came since the last lift from it.
    std::vector<TreeItem> fresh;
    const int count = tree->GetChildCount(from);
    for (int row = liftedRows.value(from, 0); row < count; ++row) {
        const TreeItem child = tree->GetChildAt(from, row);
        if (!IsKeyNodeText(tree->ItemTextView(child)))
            fresh.push_back(child);
    }
    liftedRows.insert(from, count);
    int group = groupOwnedBy.isEmpty() ? -1 : groupOwnedBy.value(from, -1);
    if (group < 0 && fresh.empty())
        return;
    // The places the open objects remember may lie in what this lift takes (see
    // LiftPlainChildren's caller), so items may be added below lifted ones from now on.
    if (movedAwayAt >= 0)
        addingBelowLifted = true;
    anyLifted = true;
    if (group >= 0) {
        groupOwnedBy.remove(from);
        RemoveGroupEntries(liftedGroups[size_t(group)], key);
        if (!addedBelowLifted.empty())
            MarkAddedItemsLifted(group);
    } else {
        group = int(liftedGroups.size());
        liftedGroups.emplace_back();
    }
    for (const TreeItem child : fresh) {
        RemoveLiftedEntries(child, key);
        MarkLifted(child);
        NotesFor(child).groupAfter = quint32(group + 1);
    }
    LiftedGroup &lifted = liftedGroups[size_t(group)];
    lifted.owner = keyNode;
    lifted.items.insert(lifted.items.end(), fresh.begin(), fresh.end());
    groupOwnedBy.insert(keyNode, group);
}

template <typename Visit> void GetResultRenderer::ForEachLiftedChild(TreeItem item, Visit visit) const
{
    if (!groupOwnedBy.isEmpty()) {
        if (const auto owns = groupOwnedBy.constFind(item); owns != groupOwnedBy.cend()) {
            for (const TreeItem lifted : liftedGroups[size_t(*owns)].items)
                visit(lifted);
        }
    }
    for (TreeItem child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child)) {
        // A child that a lift took lies here until the end of the call, but belongs to its
        // group's owner.
        if (NotesOf(child).Group() < 0)
            visit(child);
    }
}

void GetResultRenderer::RemoveLiftedEntries(TreeItem item, Key parentKey)
{
    // As RemoveIndexEntries does it, over the subtree the lifts made.
    std::vector<std::pair<TreeItem, Key>> pending { { item, parentKey } };
    while (!pending.empty()) {
        const auto [current, above] = pending.back();
        pending.pop_back();
        // When the item's key was never made, no key of its subtree was either.
        const std::optional<Key> at = index->FindAppended(above, tree->ItemTextView(current));
        if (!at)
            continue;
        index->RemoveKey(*at);
        ForEachLiftedChild(current, [&pending, at](TreeItem child) { pending.emplace_back(child, *at); });
    }
}

void GetResultRenderer::RemoveGroupEntries(LiftedGroup &group, Key parentKey)
{
    // A group lifted again under another key: each item's key below it is looked up. Where
    // more items are waiting than keys were made since that key, the keys below it are found
    // instead and only the items of their texts are looked at (a key that follows earlier
    // members takes all that the key before it took, and its own key is new).
    constexpr size_t KeysPerLookup = 16;
    if (group.items.size() * KeysPerLookup <= index->KeysMadeAfter(parentKey)) {
        for (const TreeItem item : group.items)
            RemoveLiftedEntries(item, parentKey);
        return;
    }
    for (; group.byTextCount < group.items.size(); ++group.byTextCount) {
        const TreeItem item = group.items[group.byTextCount];
        const QStringView text = tree->ItemTextView(item);
        if (text.isEmpty() || Contains(text, u'\\'))
            group.otherItems.push_back(item);
        else
            group.byText[text].push_back(item);
    }
    for (const Key child : index->ChildKeys(parentKey)) {
        if (const auto found = group.byText.constFind(index->LastPiece(child));
            found != group.byText.cend()) {
            for (const TreeItem item : *found)
                RemoveLiftedEntries(item, parentKey);
        }
    }
    for (const TreeItem item : group.otherItems)
        RemoveLiftedEntries(item, parentKey);
}

void GetResultRenderer::MarkLifted(TreeItem item)
{
    // The subtree as it lies holds the same items as the one the lifts made: a group lies
    // below the items its owner lies below.
    std::vector<TreeItem> pending { item };
    while (!pending.empty()) {
        const TreeItem current = pending.back();
        pending.pop_back();
        LiftNotes &notes = NotesFor(current);
        notes.lifted = true;
        notes.addedBelow = false;
        for (TreeItem child = tree->GetChildItem(current); child;
             child = tree->GetNextSiblingItem(child))
            pending.push_back(child);
    }
}

void GetResultRenderer::MarkAddedItemsLifted(int group)
{
    // An item lies in the group when one of its ancestors is an item of it.
    size_t kept = 0;
    for (const TreeItem added : addedBelowLifted) {
        if (!NotesOf(added).addedBelow)
            continue;
        bool taken = false;
        for (TreeItem up = added; up && !taken; up = tree->GetParentItem(up))
            taken = NotesOf(up).Group() == group;
        if (taken) {
            LiftNotes &notes = NotesFor(added);
            notes.lifted = true;
            notes.addedBelow = false;
        } else {
            addedBelowLifted[kept++] = added;
        }
    }
    addedBelowLifted.resize(kept);
}

void GetResultRenderer::PlaceLiftedItems()
{
    for (const LiftedGroup &group : liftedGroups) {
        if (!group.items.empty())
            tree->MoveItems(group.items, group.owner, 0);
    }
    liftedGroups = {};
    groupOwnedBy = {};
}
