#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// How the pieces of an answer's JSON-like text read, wherever they are read: by the Get
// renderer as it cuts a text into pieces and by the item path and value rules, which read
// the pieces back from the drawn items.

// The blanks that may stand between two JSON tokens: space, tab, line feed, carriage return.
bool IsJsonBlank(QChar c);

// Where the JSON string that the double quote at `quote` opens ends: the index of the next
// double quote that no backslash escapes (each backslash escapes the character after it, so
// \\" ends the string), -1 when the text has none.
qsizetype JsonStringEnd(QStringView text, qsizetype quote);

// Which double quotes of a text open JSON strings, looked at in the order of the text. Inside
// a string, braces, brackets, commas and colons are text. Only a quote at a token position
// opens one: at the start of the text, after '{', '}', '[' or ',', or after the colon that
// ends a member's quoted name, blanks between allowed. The update texts write typed string
// values without quotes (say "hi", 5" screen), and a quote inside such a value is a character
// like any other. A quote at a token position that the text never closes ("Welcome, all)
// opens no string either: where pieces are read (PieceReader) it holds the rest of its token,
// and never more, since braces stay structure.
class JsonStrings
{
public:
    // The end of the string that the quote at `quote` opens (JsonStringEnd), -1 when it opens
    // none. The quotes asked about come in the order of the text, each outside the strings
    // found before it.
    qsizetype StringAt(QStringView text, qsizetype quote);
    // Whether a quote at a token position found no end: the text holds no string from there
    // on, since every later quote is escaped.
    bool MetUnclosed() const { return unclosed; }

private:
    qsizetype nameEnd = -1; // the closing quote of the last string that stood where a name does
    bool unclosed = false;
};

// Whether the text holds a square bracket.
bool HasBracket(QStringView text);

// Whether the text is a key node's, as the renderers draw list keys: it opens with '['
// (["name"="eth0"]). A member whose value holds brackets (a leaf list) is no key node.
bool IsKeyNodeText(QStringView text);

// The ':' that ends a member's name, -1 when there is none. A member's name is a quoted text
// at the start of the text or right after a comma (blanks before it aside); the first ':'
// after it is the name's. A member without a quoted name ends its name at its first ':'. A
// name whose quotes never close has no colon. Device names in JSON_IETF carry their module
// ("openconfig-system:hostname"), and that colon belongs to the name, not to the member.
qsizetype MemberNameColon(QStringView text);

// Whether the member's value, after the colon that ends its name, is an array of scalars
// written whole: "authentication-method":["LOCAL","TACACS"]. Such a member is one leaf.
bool HasArrayValue(QStringView member);

// Whether the text, blanks at its ends aside, is an array: it opens with '[' and closes
// with ']'.
bool IsArrayText(QStringView text);

// Reads the text between two braces of an answer as the pieces it is cut into:
// - the blanks that stand between JSON tokens go: at either end, before and after a comma or
//   a square bracket, and on either side of the colon that ends a member's name; blanks
//   inside a string stay, and so do blanks between two words of an unquoted value (the
//   update texts write string values without quotes);
// - a JSON string (JsonStrings) is text: its blanks, commas and brackets are its own; a
//   quote at a token position that is never closed holds the rest of the text read;
// - an array written whole in the text (its '[' and its ']' both outside strings) is
//   part of its piece: the commas inside it cut nothing;
// - a bracket without its partner in the text opens or closes a list of objects, whose
//   entries lie between braces; those of the kind asked for go.
// The reader keeps its memory from one text to the next; what Read returns lives until the
// next Read.
class PieceReader
{
public:
    enum class Unpaired { Keep, DropOpening, DropClosing };

    QStringView Read(QStringView text, Unpaired drop);
    // The positions, in what the last Read returned, of the commas that cut it into pieces.
    const std::vector<qsizetype> &Cuts() const { return cuts; }

private:
    QString room;
    std::vector<qsizetype> cuts;
    std::vector<qsizetype> open;
    std::vector<quint8> paired;
};

// The text without the blanks that stand between JSON tokens, as PieceReader drops them.
QString WithoutJsonBlanks(QStringView text);
