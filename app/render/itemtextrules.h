#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// How the pieces of an answer's JSON-like text read, wherever they are read: by the Get
// renderer as it cuts a text into pieces and by the item path and value rules, which read
// the pieces back from the drawn items.

// The blanks that may stand between two JSON tokens: space, tab, line feed, carriage return.
bool IsJsonBlank(QChar c);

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
//   inside double quotes stay, and so do blanks between two words of an unquoted value
//   (the update texts write string values without quotes);
// - an array written whole in the text (its '[' and its ']' both outside double quotes) is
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
