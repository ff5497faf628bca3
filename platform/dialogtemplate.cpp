/*
 * Parses a dialog template from JSON into a `DialogTemplate` and its items, checking the size,
 * control kinds, rectangles and id uniqueness. It also loads templates by number from the Qt
 * resources. `FromJson` stops at the first problem and reports it through `error`. `Load` only
 * opens the resource and passes the bytes to `FromJson`.
 */
#include "dialogtemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestravo::platform {

namespace {
struct KindName
{
    const char *name;
    DialogItem::Kind kind;
};

// Kind names are compared exactly, so "Edit" is an unknown kind, whereas styles are lowercased
// when read.
constexpr KindName KindNames[] = {
    { "static", DialogItem::Kind::Static },
    { "icon", DialogItem::Kind::Icon },
    { "edit", DialogItem::Kind::Edit },
    { "richedit", DialogItem::Kind::RichEdit },
    { "button", DialogItem::Kind::PushButton },
    { "checkbox", DialogItem::Kind::CheckBox },
    { "radio", DialogItem::Kind::RadioButton },
    { "groupbox", DialogItem::Kind::GroupBox },
    { "combobox", DialogItem::Kind::ComboBox },
    { "listbox", DialogItem::Kind::ListBox },
    { "tree", DialogItem::Kind::TreeView },
    { "tab", DialogItem::Kind::TabControl },
    { "updown", DialogItem::Kind::UpDown },
    { "custom", DialogItem::Kind::Custom },
};

// The value must be exactly four numbers. x and y may be negative, but a negative width or height
// fails, so [0, 0, -5, 10] is rejected.
bool ReadRect(const QJsonValue &value, QRect *rect)
{
    const QJsonArray a = value.toArray();
    if (a.size() != 4)
        return false;
    for (const QJsonValue &v : a) {
        if (!v.isDouble())
            return false;
    }
    *rect = QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
    return rect->width() >= 0 && rect->height() >= 0;
}

// Styles are stored lowercase. A non-string entry becomes an empty string, and a missing array
// gives no styles.
QStringList ReadStyles(const QJsonValue &value)
{
    QStringList styles;
    for (const QJsonValue &v : value.toArray())
        styles << v.toString().toLower();
    return styles;
}
} // namespace

// A linear search that returns the first match. `FromJson` refuses duplicate ids of 0 or more, so
// only -1 can match several items.
const DialogItem *DialogTemplate::item(int itemId) const
{
    for (const DialogItem &i : items) {
        if (i.id == itemId)
            return &i;
    }
    return nullptr;
}

std::optional<DialogItem::Kind> DialogTemplate::KindFromName(const QString &name)
{
    for (const KindName &k : KindNames) {
        if (name == QLatin1String(k.name))
            return k.kind;
    }
    return std::nullopt;
}

std::optional<DialogTemplate> DialogTemplate::FromJson(const QByteArray &json, QString *error)
{
    auto fail = [error](const QString &text) -> std::optional<DialogTemplate> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (document.isNull())
        return fail(parseError.errorString());
    if (!document.isObject())
        return fail(QStringLiteral("A dialog template must be a JSON object."));
    const QJsonObject o = document.object();
    DialogTemplate t;
    // A missing id reads as 0, and a missing caption reads as empty.
    t.id = o.value(QLatin1String("id")).toInt();
    t.caption = o.value(QLatin1String("caption")).toString();
    // Without "font", `fontFamily` keeps its default value.
    if (o.contains(QLatin1String("font")))
        t.fontFamily = o.value(QLatin1String("font")).toString();
    t.fontPointSize = o.value(QLatin1String("pointSize")).toInt(8);
    const QJsonArray size = o.value(QLatin1String("size")).toArray();
    // `toInt(-1)` turns a missing or non-integer entry into -1, which is rejected. [200, 120]
    // passes, while [200] or [200, "x"] fails.
    if (size.size() != 2 || size[0].toInt(-1) < 0 || size[1].toInt(-1) < 0)
        return fail(QStringLiteral("The template needs \"size\": [width, height]."));
    t.size = QSize(size[0].toInt(), size[1].toInt());
    t.styles = ReadStyles(o.value(QLatin1String("styles")));
    t.menu = o.value(QLatin1String("menu")).toInt(0);
    // A missing "controls" array yields a template with no items.
    for (const QJsonValue &v : o.value(QLatin1String("controls")).toArray()) {
        const QJsonObject c = v.toObject();
        DialogItem item;
        // A control without an id gets -1, the value for controls nobody addresses.
        item.id = c.value(QLatin1String("id")).toInt(-1);
        const QString kindName = c.value(QLatin1String("kind")).toString();
        const std::optional<DialogItem::Kind> kind = KindFromName(kindName);
        if (!kind)
            return fail(QStringLiteral("Unknown control kind \"%1\" (control %2).")
                            .arg(kindName)
                            .arg(item.id));
        item.kind = *kind;
        item.text = c.value(QLatin1String("text")).toString();
        if (!ReadRect(c.value(QLatin1String("rect")), &item.rect))
            return fail(
                QStringLiteral("Control %1 needs \"rect\": [x, y, width, height].").arg(item.id));
        item.styles = ReadStyles(c.value(QLatin1String("styles")));
        // Only items already read are searched. A repeated id of 0 or more fails, while any number
        // of -1 ids is allowed.
        if (item.id >= 0 && t.item(item.id))
            return fail(QStringLiteral("Control id %1 is used twice.").arg(item.id));
        t.items.push_back(std::move(item));
    }
    return t;
}

std::optional<DialogTemplate> DialogTemplate::Load(int id, QString *error)
{
    // For example, id 101 opens ":/templates/dialog101.json".
    QFile file(QStringLiteral(":/templates/dialog%1.json").arg(id));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Dialog template %1 is not in the resources.").arg(id);
        return std::nullopt;
    }
    return FromJson(file.readAll(), error);
}

} // namespace kestravo::platform
