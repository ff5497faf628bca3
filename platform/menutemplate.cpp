/*
 * Reads menu templates from JSON. FromJson parses the document and passes its top-level "items"
 * array to ReadEntries, which builds entries and their pop-ups recursively. Load reads the JSON
 * for an id from the compiled-in resources and hands it to FromJson, which reports errors in the
 * same way.
 */
#include "menutemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestravo::platform {

namespace {
std::vector<MenuEntry> ReadEntries(const QJsonArray &array, int depth)
{
    std::vector<MenuEntry> entries;
    // Levels past 8 come back empty, which bounds recursion on deep input. An entry at that depth
    // then counts as a command rather than a pop-up.
    if (depth > 8)
        return entries;
    for (const QJsonValue &v : array) {
        // A non-object element becomes an empty object. It then yields a command with id 0 and no
        // text rather than an error.
        const QJsonObject o = v.toObject();
        MenuEntry entry;
        entry.separator = o.value(QLatin1String("separator")).toBool(false);
        entry.id = o.value(QLatin1String("id")).toInt(0);
        entry.text = o.value(QLatin1String("text")).toString();
        entry.items = ReadEntries(o.value(QLatin1String("items")).toArray(), depth + 1);
        entries.push_back(std::move(entry));
    }
    return entries;
}
} // namespace

std::optional<MenuTemplate> MenuTemplate::FromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        // A null document means the text failed to parse. Otherwise it parsed but is not an
        // object, an array for example.
        if (error)
            *error = document.isNull() ? parseError.errorString()
                                       : QStringLiteral("A menu template must be a JSON object.");
        return std::nullopt;
    }
    MenuTemplate t;
    // A missing or non-numeric id reads as 0, and missing items give an empty template, not an
    // error.
    t.id = document.object().value(QLatin1String("id")).toInt();
    t.items = ReadEntries(document.object().value(QLatin1String("items")).toArray(), 0);
    return t;
}

std::optional<MenuTemplate> MenuTemplate::Load(int id, QString *error)
{
    QFile file(QStringLiteral(":/templates/menu%1.json").arg(id));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Menu template %1 is not in the resources.").arg(id);
        return std::nullopt;
    }
    // The resource text goes through the same checks as any other JSON, so a bad file reports
    // FromJson's error.
    return FromJson(file.readAll(), error);
}

} // namespace kestravo::platform
