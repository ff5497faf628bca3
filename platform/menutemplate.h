#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kestravo::platform {

// A menu template as data: a list of entries, each a command (id and text), a
// separator, or a pop-up with entries of its own. A menu bar's template is a list of
// pop-ups.
struct MenuEntry
{
    int id = 0;
    QString text;
    bool separator = false;
    std::vector<MenuEntry> items; // pop-up when not empty
    bool isPopup() const { return !items.empty(); }
};

struct MenuTemplate
{
    int id = 0;
    std::vector<MenuEntry> items;

    // JSON form: {"id": 130, "items": [{"text": "File", "items": [{"id": 32771,
    // "text": "Exit"}, {"separator": true}]}]}.
    static std::optional<MenuTemplate> FromJson(const QByteArray &json, QString *error = nullptr);
    // Loads ":/templates/menu<id>.json".
    static std::optional<MenuTemplate> Load(int id, QString *error = nullptr);
};

} // namespace kestravo::platform
