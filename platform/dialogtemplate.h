#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestravo::platform {

// One control of a dialog template. Position and size are in dialog units.
struct DialogItem
{
    enum class Kind {
        Static, // text label; style "blackframe" makes it a dark frame
        Icon, // picture; `text` is the image's resource path (may be empty)
        Edit, // one line; "multiline" makes a text box
        RichEdit, // rich-text box
        PushButton, // "default" style makes it the default button
        CheckBox, // auto check box
        RadioButton, // auto radio button
        GroupBox, // frame with a caption
        ComboBox, // "dropdownlist": choose only; otherwise editable
        ListBox,
        TreeView,
        TabControl,
        UpDown, // arrows for the edit before it ("autobuddy")
        Custom, // made by the builder's factory only (a plain widget otherwise)
    };

    int id = -1;
    Kind kind = Kind::Static;
    QString text;
    QRect rect; // dialog units
    // Style names, lower case: "hidden", "disabled", "border", "readonly", "multiline",
    // "vscroll", "hscroll", "password", "number", "autohscroll", "wantreturn",
    // "tabstop", "notify", "blackframe", "default", "dropdownlist", "sort",
    // "showselalways", "hasbuttons", "haslines", "linesatroot", "autobuddy",
    // "setbuddyint", "nothousands", "arrowkeys", "alignright", "center", "right",
    // "group" (starts a group of radio buttons, which are exclusive within it).
    QStringList styles;

    bool hasStyle(const QString &name) const { return styles.contains(name); }
};

// A dialog template as data: caption, font, size in dialog units, window styles, an
// optional menu, and the controls in template (tab) order.
struct DialogTemplate
{
    int id = 0;
    QString caption;
    QString fontFamily = QStringLiteral("MS Shell Dlg");
    int fontPointSize = 8;
    QSize size; // dialog units
    // Window style names: "popup", "child", "visible", "caption", "sysmenu",
    // "thickframe", "minimizebox", "maximizebox", "modalframe", "appwindow".
    QStringList styles;
    int menu = 0; // 0: none
    std::vector<DialogItem> items;

    bool hasStyle(const QString &name) const { return styles.contains(name); }
    const DialogItem *item(int itemId) const;

    // Parses the JSON form (see resources/templates/). Empty with `error` set when the
    // text is not a valid template.
    static std::optional<DialogTemplate> FromJson(const QByteArray &json, QString *error = nullptr);
    // Loads ":/templates/dialog<id>.json" from the compiled-in resources.
    static std::optional<DialogTemplate> Load(int id, QString *error = nullptr);

    static std::optional<DialogItem::Kind> KindFromName(const QString &name);
};

} // namespace kestravo::platform
