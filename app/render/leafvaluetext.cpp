/*
 * Turns a leaf path and a typed value into a planned Set and sends it. PlanLeafSet splits the path
 * at its last slash. QuoteValueText decides whether the typed text is already JSON or must be
 * quoted; JsonReader checks whole numbers, strings and arrays without building anything. The
 * operation then picks the set path and the JSON body, and SendLeafSet passes the plan to the
 * client. JsonReader keeps only a reference to the text and a position, so the text must outlive
 * it.
 */
#include "leafvaluetext.h"

#include "gnmiclient.h"

namespace {

// Checks typed text against JSON's grammar (RFC 8259), building nothing. Each reading step
// advances over one token or value and answers whether it was well formed.
class JsonReader
{
public:
    explicit JsonReader(const QString &typed)
        : text(typed)
    {
    }

    bool AtEnd() const { return pos == text.size(); }

    // Reads the number grammar and stops at the first character that does not fit, leaving the end
    // check to the caller. "01" reads "0" and stops at 1, so IsWhole rejects it and the value is
    // quoted. "-", ".5" and "1e" fail outright.
    bool Number()
    {
        Take(u'-');
        if (Take(u'0')) {
            // A leading zero stands alone.
        } else if (!Digits()) {
            return false;
        }
        if (Take(u'.') && !Digits())
            return false;
        if (Take(u'e') || Take(u'E')) {
            if (!Take(u'+'))
                Take(u'-');
            if (!Digits())
                return false;
        }
        return true;
    }

    bool String()
    {
        if (!Take(u'"'))
            return false;
        while (pos < text.size()) {
            const char16_t c = text[pos++].unicode();
            if (c == u'"')
                return true;
            if (c < 0x20)
                return false;
            if (c != u'\\')
                continue;
            if (pos == text.size())
                return false;
            const char16_t escaped = text[pos++].unicode();
            if (escaped == u'u') {
                for (int i = 0; i < 4; ++i) {
                    if (pos == text.size() || !IsHexDigit(text[pos++].unicode()))
                        return false;
                }
            } else if (!QStringView(u"\"\\/bfnrt").contains(QChar(escaped))) {
                return false;
            }
        }
        return false;
    }

    // depth counts the arrays and objects around this one; past MaxDepth the text is refused
    // before recursing further. Blanks may follow '[', surround each value and precede ']', but
    // none may stand before the '[' itself.
    bool Array(int depth)
    {
        if (depth > MaxDepth || !Take(u'['))
            return false;
        Blanks();
        if (Take(u']'))
            return true;
        do {
            Blanks();
            if (!Value(depth + 1))
                return false;
            Blanks();
        } while (Take(u','));
        return Take(u']');
    }

private:
    // Deeper nesting is no value an operator types; it is not taken as JSON, which also
    // keeps the reader's recursion bounded.
    static constexpr int MaxDepth = 64;

    static bool IsHexDigit(char16_t c)
    {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    bool Take(char16_t c)
    {
        if (pos < text.size() && text[pos] == QChar(c)) {
            ++pos;
            return true;
        }
        return false;
    }

    // Matches the word as a prefix only. Inside [trueish] the word passes, and the array then
    // fails on the leftover i.
    bool Word(QStringView word)
    {
        if (QStringView(text).mid(pos).startsWith(word)) {
            pos += word.size();
            return true;
        }
        return false;
    }

    bool Digits()
    {
        const qsizetype start = pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9')
            ++pos;
        return pos > start;
    }

    void Blanks()
    {
        while (pos < text.size() && QStringView(u" \t\n\r").contains(text[pos]))
            ++pos;
    }

    bool Object(int depth)
    {
        if (depth > MaxDepth || !Take(u'{'))
            return false;
        Blanks();
        if (Take(u'}'))
            return true;
        do {
            Blanks();
            if (!String())
                return false;
            Blanks();
            if (!Take(u':'))
                return false;
            Blanks();
            if (!Value(depth + 1))
                return false;
            Blanks();
        } while (Take(u','));
        return Take(u'}');
    }

    // The first character picks the reading. Anything else is tried as a number, which fails on
    // letters, and an exhausted text gives false.
    bool Value(int depth)
    {
        if (pos == text.size())
            return false;
        switch (text[pos].unicode()) {
        case u'"':
            return String();
        case u'[':
            return Array(depth);
        case u'{':
            return Object(depth);
        case u't':
            return Word(u"true");
        case u'f':
            return Word(u"false");
        case u'n':
            return Word(u"null");
        default:
            return Number();
        }
    }

    const QString &text;
    qsizetype pos = 0;
};

// Whether the whole text, with nothing around it, is what the step reads.
template <typename Step> bool IsWhole(const QString &text, Step step)
{
    // Each check gets a fresh reader, so every form is tried from the start of the text. Blanks at
    // the ends are never skipped, so " 5" is no whole number and is sent quoted.
    JsonReader reader(text);
    return step(reader) && reader.AtEnd();
}

} // namespace

// Splits at the last slash: "a/b/mtu" gives parent "a/b" and leaf "mtu". A path without a slash is
// all leaf, with an empty parent.
LeafPath SplitLeafPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return { QString(), path };
    return { path.left(slash), path.mid(slash + 1) };
}

QString JsonStringText(const QString &text)
{
    QString json;
    json.reserve(text.size() + 2);
    json += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            json += QLatin1String("\\\"");
            break;
        case u'\\':
            json += QLatin1String("\\\\");
            break;
        case u'\b':
            json += QLatin1String("\\b");
            break;
        case u'\f':
            json += QLatin1String("\\f");
            break;
        case u'\n':
            json += QLatin1String("\\n");
            break;
        case u'\r':
            json += QLatin1String("\\r");
            break;
        case u'\t':
            json += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                json += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                json += c;
        }
    }
    json += QLatin1Char('"');
    return json;
}

// Text that is already a whole JSON number, string or array goes as it is. true or false in any
// case goes lowercased. Everything else, including null and an object on its own, goes as a JSON
// string. So 5 stays 5, TRUE becomes true, and abc becomes "abc".
QString QuoteValueText(const QString &value)
{
    if (IsWhole(value, [](JsonReader &r) { return r.Number(); })
        || IsWhole(value, [](JsonReader &r) { return r.String(); })
        || IsWhole(value, [](JsonReader &r) { return r.Array(0); }))
        return value;
    const QString lower = value.toLower();
    if (lower == QLatin1String("true") || lower == QLatin1String("false"))
        return lower;
    return JsonStringText(value);
}

QString LeafValueText(const QString &leaf, const QString &value)
{
    return JsonStringText(leaf) + QLatin1Char(':') + QuoteValueText(value);
}

const char *SetOperationText(bool deleteChecked, bool replaceChecked)
{
    return deleteChecked ? "DELETE" : replaceChecked ? "REPLACE" : "UPDATE";
}

LeafSet PlanLeafSet(const QString &operation, const QString &path, const QString &value)
{
    const LeafPath split = SplitLeafPath(path);
    LeafSet set;
    set.valueText = LeafValueText(split.leaf, value);
    set.readBackPath = split.parent;
    // Delete targets the full path and leaves json as default-built. A path with no slash would
    // read back an empty parent, so it reads back itself instead.
    if (operation == QLatin1String("DELETE")) {
        set.setPath = path;
        if (!path.contains(QLatin1Char('/')))
            set.readBackPath = path;
    } else if (operation == QLatin1String("REPLACE")) {
        set.setPath = path;
        set.json = QuoteValueText(value);
    } else {
        // Any operation other than DELETE and REPLACE is planned as an update of the parent. For
        // "a/b/mtu" and 9000 the set path is "a/b" and json is {"mtu":9000}.
        set.setPath = split.parent;
        set.json = QLatin1Char('{') + set.valueText + QLatin1Char('}');
    }
    return set;
}

std::optional<LeafSet> SendLeafSet(kestravo::gNMIClient *client, const std::string &operation,
    const std::string &path, const std::string &value, const std::atomic<bool> &cancelled)
{
    // Cancellation is checked once, before planning. A false SetJson also yields no plan, so a
    // plan comes back only after SetJson returned true.
    if (cancelled)
        return std::nullopt;
    LeafSet set = PlanLeafSet(QString::fromStdString(operation), QString::fromStdString(path),
        QString::fromStdString(value));
    if (!client->SetJson(operation, set.setPath.toStdString(), set.json.toStdString()))
        return std::nullopt;
    return set;
}
