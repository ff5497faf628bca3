/*
 * The reading rules shared by every reader of an answer's text: which characters are blanks, where
 * a quoted string ends, which quotes open strings, where a member's name ends, and how the text
 * between two braces is cut into pieces. PieceReader::Read makes two passes. The first pairs
 * square brackets outside strings, using its own JsonStrings. The second copies the text into a
 * reused buffer, dropping blanks between tokens and the unpaired brackets asked for, and notes
 * each comma outside a paired array as a cut. A JsonStrings must see quotes in text order, because
 * a value string is recognised only by the name string in front of its colon.
 */
#include "itemtextrules.h"

#include <algorithm>

bool IsJsonBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

qsizetype JsonStringEnd(QStringView text, qsizetype quote)
{
    for (qsizetype i = quote + 1; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\'))
            ++i;
        else if (text[i] == QLatin1Char('"'))
            return i;
    }
    return -1;
}

// The decision rests on what stands before the quote. After '{', '}', '[', ',' or at the start,
// the quote opens a string that counts as a name. After a colon, it opens a value only when the
// colon follows the last name's closing quote (nameEnd). In "a": "b" the first quote ends at 2 and
// sets nameEnd to 2. The quote at 5 walks back to the colon at 3, whose left neighbour is 2, so it
// opens a value ending at 7.
qsizetype JsonStrings::StringAt(QStringView text, qsizetype quote)
{
    if (unclosed)
        return -1;
    // Only the blanks right before the quote, and before the colon in front of them, are
    // looked at: each run belongs to one quote, so the text is read once however many quotes
    // it holds.
    qsizetype before = quote;
    while (before > 0 && IsJsonBlank(text[before - 1]))
        --before;
    bool name = true;
    if (before > 0) {
        const QChar c = text[before - 1];
        if (c == QLatin1Char(':')) {
            qsizetype colon = before - 1;
            while (colon > 0 && IsJsonBlank(text[colon - 1]))
                --colon;
            // A colon at the very start, or one that does not follow the last name's closing
            // quote, makes the quote plain text. In a: "x" the colon's left neighbour is 0 while
            // nameEnd is -1, so the result is -1.
            if (colon == 0 || colon - 1 != nameEnd)
                return -1;
            name = false;
        } else if (c != QLatin1Char('{') && c != QLatin1Char('}') && c != QLatin1Char('[')
            && c != QLatin1Char(',')) {
            return -1;
        }
    }
    const qsizetype end = JsonStringEnd(text, quote);
    if (end < 0)
        unclosed = true;
    else if (name)
        nameEnd = end;
    return end;
}

bool HasBracket(QStringView text)
{
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return c == QLatin1Char('[') || c == QLatin1Char(']'); });
}

bool IsKeyNodeText(QStringView text)
{
    return text.startsWith(QLatin1Char('['));
}

// Walks member by member. At a member's start, blanks are skipped and a leading quoted name is
// jumped whole, so colons inside the name do not count. After that the first colon wins, and a
// comma seen before any colon starts the next member. For "oc:x":1 the result is 5. For a,"b":1
// the first member has no colon, and the result is the colon at 5.
qsizetype MemberNameColon(QStringView text)
{
    bool memberStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (memberStart) {
            if (IsJsonBlank(c))
                continue;
            memberStart = false;
            if (c == QLatin1Char('"')) {
                i = JsonStringEnd(text, i);
                if (i < 0)
                    return -1;
                continue;
            }
        }
        if (c == QLatin1Char(':'))
            return i;
        if (c == QLatin1Char(','))
            memberStart = true;
    }
    return -1;
}

// Needs the '[' right after the colon, so it expects a text whose blanks between tokens are
// already gone. In "m":["A","B"] the colon is at 3 and the '[' at 4.
bool HasArrayValue(QStringView member)
{
    const qsizetype colon = MemberNameColon(member);
    return colon >= 0 && member.size() > colon + 1 && member[colon + 1] == QLatin1Char('[')
        && member.endsWith(QLatin1Char(']'));
}

bool IsArrayText(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsJsonBlank(text[begin]))
        ++begin;
    while (end > begin && IsJsonBlank(text[end - 1]))
        --end;
    return end - begin >= 2 && text[begin] == QLatin1Char('[') && text[end - 1] == QLatin1Char(']');
}

QStringView PieceReader::Read(QStringView text, Unpaired drop)
{
    const qsizetype n = text.size();
    cuts.clear();
    // Which brackets have their partner in the text, outside strings.
    paired.assign(size_t(n), 0);
    open.clear();
    JsonStrings pairing;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            const qsizetype end = pairing.StringAt(text, i);
            if (end >= 0)
                i = end;
            else if (pairing.MetUnclosed())
                break;
        } else if (c == QLatin1Char('[')) {
            open.push_back(i);
        } else if (c == QLatin1Char(']') && !open.empty()) {
            paired[size_t(open.back())] = 1;
            paired[size_t(i)] = 1;
            open.pop_back();
        }
    }

    if (room.size() < n)
        room.resize(n);
    QChar *const out = room.data();
    qsizetype written = 0;
    // What the last character written (or dropped bracket) was: blanks after the start, a
    // comma, a bracket or a name's colon stand between tokens.
    enum class Before { Structure, NameColon, Word };
    Before before = Before::Structure;
    bool memberStart = true; // only blanks since the start, a comma or an opening bracket
    bool afterName = false; // a member's quoted name has just closed
    int depth = 0; // arrays written whole that are open here
    JsonStrings strings;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (IsJsonBlank(c)) {
            qsizetype end = i;
            while (end < n && IsJsonBlank(text[end]))
                ++end;
            const QChar next = end < n ? text[end] : QChar();
            // A run of blanks goes unless it joins two words. It is dropped after structure or a
            // name's colon, at the end, before a comma or bracket, and between a name and its
            // colon. In hello world the run stays; in "a" : 1 both runs go.
            const bool between = before != Before::Word || end == n || next == QLatin1Char(',')
                || next == QLatin1Char('[') || next == QLatin1Char(']')
                || (afterName && next == QLatin1Char(':'));
            if (!between)
                written = std::copy(text.begin() + i, text.begin() + end, out + written) - out;
            i = end - 1;
            continue;
        }
        const qsizetype stringEnd = c == QLatin1Char('"') ? strings.StringAt(text, i) : -1;
        if (stringEnd >= 0) {
            written
                = std::copy(text.begin() + i, text.begin() + stringEnd + 1, out + written) - out;
            i = stringEnd;
            // A string counts as a name only when just blanks, a comma or an opening bracket came
            // before it since the last reset. That is what lets the colon after it count as the
            // name's.
            afterName = memberStart;
            memberStart = false;
            before = Before::Word;
            continue;
        }
        if (c == QLatin1Char('"') && strings.MetUnclosed()) {
            // A string the text never closes holds the rest of the token, and no more: the
            // brace that ends the token is structure still.
            written = std::copy(text.begin() + i, text.end(), out + written) - out;
            break;
        }
        if (c == QLatin1Char(':') && afterName) {
            out[written++] = c;
            before = Before::NameColon;
        } else if (c == QLatin1Char(',')) {
            // Cuts are positions in the output. "a": 1, "b": [1, 2] becomes "a":1,"b":[1,2] with
            // the single cut 5; the comma inside the paired array, at depth 1, cuts nothing.
            if (depth == 0)
                cuts.push_back(written);
            out[written++] = c;
            before = Before::Structure;
            memberStart = true;
        } else if (c == QLatin1Char('[') || c == QLatin1Char(']')) {
            const bool opening = c == QLatin1Char('[');
            if (paired[size_t(i)]) {
                depth += opening ? 1 : -1;
                out[written++] = c;
            } else if (drop != (opening ? Unpaired::DropOpening : Unpaired::DropClosing)) {
                out[written++] = c;
            }
            before = Before::Structure;
            memberStart = opening;
        } else {
            out[written++] = c;
            before = Before::Word;
            memberStart = false;
        }
        afterName = false;
    }
    return QStringView(out, written);
}

QString WithoutJsonBlanks(QStringView text)
{
    // Uses a fresh reader with Keep; toString copies the result out of the reader's buffer before
    // the reader goes away.
    PieceReader reader;
    return reader.Read(text, PieceReader::Unpaired::Keep).toString();
}
