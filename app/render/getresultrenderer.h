#pragma once

#include "itemtextrules.h"
#include "resultpathindex.h"
#include "treeitem.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <vector>

class CTreeControl;

// Draws the update texts of a Get answer (one JSON-like text per update) into a result tree.
//
// It is not a JSON parser: each text is scanned for curly braces outside strings, the text
// between two braces is cut at the commas outside strings, and each piece becomes a node
// whose text is the piece itself, so quotes and colons stay. A piece that introduces an object as a
// key and value becomes a key node such as ["name"="eth0"], the way path texts write list keys.
// Texts that share a prefix meet in the same nodes through the tree's index, whose keys are the raw
// pieces of a node's path joined by backslashes.
//
// Each opening brace remembers where the members around its object are drawn, and its
// closing brace returns there, however many nodes the object's members added. The entries of
// a list (objects directly inside '[') are siblings under the list's node; only in a list
// entry do the pairs in front of an object become nested key nodes, elsewhere they are leaves.
//
// Blanks between JSON tokens mean nothing: a spaced or indented answer draws the items, paths
// and index keys of the same answer written compactly. A member whose value is an array of
// scalars (a leaf list) is one leaf holding the whole array. No leaf the device sent is left
// out; of the pieces before a closing brace, only a last one that repeats a whole earlier
// piece of the same object is.
//
// Inside a JSON string (JsonStrings: a double quote at a token position up to the next one no
// backslash escapes) braces, brackets, commas and colons are text, so a description such as
// "uplink, to core {rack 4}" stays in its member's item. A quote anywhere else, as in the
// unquoted string values of the update texts, is a character like any other. Malformed text
// is drawn as far as the rules go and never fails. A colon inside the double quotes of a
// member's name is part of the name, so that the module-prefixed names of JSON_IETF
// ("openconfig-system:hostname") draw as their plain forms do.
class GetResultRenderer
{
public:
    GetResultRenderer(CTreeControl *resultTree, ResultPathIndex *pathIndex);

    // Replaces the tree's content (and empties its index) with the texts (UTF-8), drawn in
    // their order, then expands every item with children and shows the first root.
    void Render(const std::vector<std::string> &results);

    // "[" + piece + "]" with the colon that ends the member's name made '=': "name":"eth0"
    // gives ["name"="eth0"], "oc-if:name":"eth0" gives ["oc-if:name"="eth0"].
    static QString MemberKeyNodeText(QStringView piece);
    // The same, made in room (which keeps its memory for the next one).
    static QStringView MemberKeyNodeText(QStringView piece, QString &room);

private:
    using Key = ResultPathIndex::Key;

    // One object being scanned: where its members are drawn when it opens (start, startKey),
    // and where the members around it are drawn (holder, holderKey), to which its closing
    // brace returns.
    struct Frame
    {
        TreeItem holder;
        Key holderKey = ResultPathIndex::EmptyKey;
        TreeItem start;
        Key startKey = ResultPathIndex::EmptyKey;
        // Directly inside '[': the pairs in front of an object are the entry's keys.
        bool listEntry = false;
    };

    void RenderText(QStringView text);
    // has: what the token holds of the characters the scan notes (TokenHas).
    void OnOpeningBrace(QStringView token, unsigned has);
    void OnClosingBrace(QStringView token, unsigned has);
    // Makes item the parent, noting when it does not lie right below the parent before: the
    // places the open objects remember are then no longer all above the parent.
    void MoveTo(TreeItem item);
    // The token as its pieces read (PieceReader), and where in t the next piece ends (the
    // comma that cuts it), -1 when t is one piece.
    QStringView ReadToken(QStringView token, unsigned has, PieceReader::Unpaired drop);
    qsizetype NextCut(QStringView t) const;
    // t without its last piece when that piece repeats, double quotes aside, a whole piece
    // before it in the same object.
    QStringView WithoutRepeatedLastPiece(QStringView t) const;
    // A leaf under the parent, unless the same piece is drawn there already.
    void EnterLeaf(QStringView piece);
    // Whether the member of t that starts at from (just after a comma) has a name colon;
    // the answers are kept for the token, so that a run of empty pieces is looked at once.
    bool MemberHasNameColon(QStringView t, qsizetype from);

    void AppendToKey(QStringView piece);
    void CutKey();
    TreeItem Insert(QStringView text, TreeItem under);
    TreeItem LiveEntryItem(Key at) const;
    void Enter(Key at, TreeItem item);
    void LiftPlainChildren(TreeItem from, TreeItem keyNode);
    // After a lift no text resumes from an earlier prefix (resumePoints).
    void StopResuming();

    // A lift only notes where the children it takes go; they move once, at the end of the
    // call (PlaceLiftedItems). A key that follows earlier members nests in the key before it
    // and takes all that the key before it took, so moving them at every lift would move the
    // same items again and again.
    //
    // What one chain of lifts took: the items (each with its subtree) that go, in order, in
    // front of the children of owner, the key node of the last lift. Each still lies below
    // the item it was first lifted from.
    struct LiftedGroup
    {
        TreeItem owner;
        std::vector<TreeItem> items;
        // The items whose text is one piece by itself (no backslash, not empty) by their
        // text, for the items[0, byTextCount); made when first needed (RemoveGroupEntries).
        QHash<QStringView, std::vector<TreeItem>> byText;
        size_t byTextCount = 0;
        std::vector<TreeItem> otherItems;
    };
    // The children of item as the lifts made them: what its group brings, then its own
    // children that no lift took.
    template <typename Visit> void ForEachLiftedChild(TreeItem item, Visit visit) const;
    // What a lift of a subtree removes from the index: the entries along the item's texts
    // below parentKey (the Get renderer's key form), where the subtree is as the lifts made it.
    void RemoveLiftedEntries(TreeItem item, Key parentKey);
    // The same for every item of a group, below the running key of a lift.
    void RemoveGroupEntries(LiftedGroup &group, Key parentKey);
    // Notes item and its subtree as lifted: their entries count as absent from now on.
    void MarkLifted(TreeItem item);
    // The items added below lifted items since that lie in the group's subtrees: lifted too.
    void MarkAddedItemsLifted(int group);
    // Moves every group's items to its owner (the end of a call).
    void PlaceLiftedItems();

    CTreeControl *tree = nullptr;
    ResultPathIndex *index = nullptr;
    // For each item whose plain children were lifted (the null item: the roots), its number
    // of children right after: those rows hold key nodes and the children the lift took
    // (which lie there until the end of the call), and children are only ever appended, so
    // the next lift looks at the later rows alone. A list whose key follows a
    // container lifts once per entry, and scanning the entries' key nodes each time would
    // make a wide list quadratic.
    QHash<TreeItem, int> liftedRows;
    std::vector<LiftedGroup> liftedGroups;
    // What the lifts of a call note of an item.
    struct LiftNotes
    {
        // It lay in a lifted subtree when that was lifted: the entries set for it before
        // count as absent, as if the lift had drawn its subtrees anew.
        quint32 lifted : 1 = 0;
        // It was added below a lifted item since: not lifted until a lift takes it again.
        quint32 addedBelow : 1 = 0;
        // 1 + the group it is an item of (0: none).
        quint32 groupAfter : 30 = 0;
        int Group() const { return int(groupAfter) - 1; }
    };
    // By the item's slot, the low half of its handle's id: no item is deleted during a call,
    // so no slot names two items. Four bytes an item of the tree, once a lift happened.
    std::vector<LiftNotes> liftNotes;
    // The group each key node owns, while it owns one (one per group at most).
    QHash<TreeItem, int> groupOwnedBy;
    LiftNotes NotesOf(TreeItem item) const;
    LiftNotes &NotesFor(TreeItem item);
    bool anyLifted = false;
    // The items noted addedBelow (some may have been lifted since), and whether items can be
    // added below lifted ones at all: only once a lift took children while the open objects
    // remembered places that need not lie above the parent.
    std::vector<TreeItem> addedBelowLifted;
    bool addingBelowLifted = false;
    // Room for a token without its brackets and for a key node's text, kept across tokens.
    QString scratch;
    QString keyNodeScratch;
    // The token being drawn as its pieces read, when it took reading (null: every comma of
    // the token cuts).
    PieceReader reader;
    QStringView readToken;
    bool tokenRead = false;
    // The name-colon answers of one token's members (0 not known, 1 none, 2 one), kept across
    // tokens.
    std::vector<quint8> memberColons;
    QStringView memberColonsOf;

    // The texts of one answer repeat their path from the root. The scan state after each
    // opening brace of the text drawn last, up to its first closing brace, lets the next text
    // start after the longest of those prefixes that it shares: an opening brace's token only
    // finds or draws nodes that it enters in the index, so the same prefix leads to the same
    // state again, so long as no lift has deleted anything since.
    struct ResumePoint
    {
        qsizetype end = 0; // just after the brace
        Key key = ResultPathIndex::EmptyKey;
        size_t frameCount = 0;
        TreeItem parent;
        qsizetype movedAwayAt = -1;
    };
    std::vector<ResumePoint> resumePoints;
    // The open objects at the last resume point (frames never change once pushed, and none
    // is popped before the first closing brace).
    std::vector<Frame> resumeFrames;
    QStringView previousText;
    bool recording = false;

    // Scan state of one text: the open objects, innermost last (none at the top level of
    // the text), and where the current object's members are drawn.
    std::vector<Frame> frames;
    Key key = ResultPathIndex::EmptyKey;
    TreeItem parent;
    // The list entry that the last brace closed, when it did: a lone comma and an opening
    // brace after it open the next entry of the same list.
    std::optional<Frame> closedEntry;
    // The number of open objects when the parent last moved to an item not right below it
    // (-1: it has not since the outermost of them opened); places remembered by those
    // objects may then lie anywhere, even in a subtree a lift moves.
    qsizetype movedAwayAt = -1;
};
