#pragma once

#include "resultpathindex.h"
#include "treeitem.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <string>
#include <vector>

class CTreeControl;

// Draws the update texts of a Get answer (one JSON-like text per update) into a result tree.
//
// It is not a JSON parser: each text is scanned for curly braces only, the text between two
// braces is cut at commas, and each piece becomes a node whose text is the piece itself, so
// quotes and colons stay. A piece that introduces an object as a key and value becomes a key
// node such as ["name"="eth0"], the way path texts write list keys. Texts that share a prefix
// meet in the same nodes through the tree's index, whose keys are the raw pieces of a node's
// path joined by backslashes.
//
// Braces, commas and colons inside quoted values act as structure too; malformed text is
// drawn as far as the rules go and never fails. Only a colon inside the double quotes of a
// member's name is taken for part of the name, so that the module-prefixed names of JSON_IETF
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
    static QString KeyNodeText(QStringView piece);
    // The same, made in room (which keeps its memory for the next one).
    static QStringView KeyNodeText(QStringView piece, QString &room);

private:
    using Key = ResultPathIndex::Key;

    void RenderText(QStringView text);
    // has: what the token holds of the characters the scan notes (TokenHas).
    void OnOpeningBrace(QStringView token, unsigned has);
    void OnClosingBrace(QStringView token, unsigned has);

    void AppendToKey(QStringView piece);
    void CutKey();
    TreeItem Insert(QStringView text, TreeItem under);
    TreeItem Known(Key at) const;
    void Enter(Key at, TreeItem item);
    void LiftPlainChildren(TreeItem from, TreeItem keyNode);
    // After a lift no text resumes from an earlier prefix (resumePoints).
    void StopResuming();

    CTreeControl *tree = nullptr;
    ResultPathIndex *index = nullptr;
    // For each item whose plain children were lifted (the null item: the roots), its number
    // of children right after: those rows hold key nodes only, and children are only ever
    // appended, so the next lift looks at the later rows alone. A list whose key follows a
    // container lifts once per entry, and scanning the entries' key nodes each time would
    // make a wide list quadratic.
    QHash<TreeItem, int> liftedRows;
    // Whether a lift deleted items during this call.
    bool liftedAny = false;
    // Room for a token without its brackets, for one without its quotes, and for a key node's
    // text, kept across tokens.
    QString scratch;
    QString unquotedScratch;
    QString keyNodeScratch;

    // The texts of one answer repeat their path from the root. The scan state after each
    // opening brace of the text drawn last, up to its first closing brace, lets the next text
    // start after the longest of those prefixes that it shares: an opening brace's token only
    // finds or draws nodes that it enters in the index, so the same prefix leads to the same
    // state again, so long as no lift has deleted anything since.
    struct ResumePoint
    {
        qsizetype end = 0; // just after the brace
        Key key = ResultPathIndex::EmptyKey;
        int depth = 0;
        TreeItem parent;
    };
    std::vector<ResumePoint> resumePoints;
    QStringView previousText;
    bool recording = false;

    // Scan state of one text.
    Key key = ResultPathIndex::EmptyKey;
    int depth = 0;
    TreeItem parent;
};
