#include "itemtextrules.h"

#include <algorithm>

bool IsJsonBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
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
                i = text.indexOf(QLatin1Char('"'), i + 1);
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
    // Which brackets have their partner in the text, outside double quotes.
    paired.assign(size_t(n), 0);
    open.clear();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            for (++i; i < n && text[i] != QLatin1Char('"'); ++i) {
                if (text[i] == QLatin1Char('\\'))
                    ++i;
            }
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
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (IsJsonBlank(c)) {
            qsizetype end = i;
            while (end < n && IsJsonBlank(text[end]))
                ++end;
            const QChar next = end < n ? text[end] : QChar();
            const bool between = before != Before::Word || end == n || next == QLatin1Char(',')
                || next == QLatin1Char('[') || next == QLatin1Char(']')
                || (afterName && next == QLatin1Char(':'));
            if (!between)
                written = std::copy(text.begin() + i, text.begin() + end, out + written) - out;
            i = end - 1;
            continue;
        }
        if (c == QLatin1Char('"')) {
            const bool name = memberStart;
            out[written++] = c;
            for (++i; i < n; ++i) {
                out[written++] = text[i];
                if (text[i] == QLatin1Char('"'))
                    break;
                if (text[i] == QLatin1Char('\\') && i + 1 < n)
                    out[written++] = text[++i];
            }
            memberStart = false;
            afterName = name;
            before = Before::Word;
            continue;
        }
        if (c == QLatin1Char(':') && afterName) {
            out[written++] = c;
            before = Before::NameColon;
        } else if (c == QLatin1Char(',')) {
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
    PieceReader reader;
    return reader.Read(text, PieceReader::Unpaired::Keep).toString();
}
