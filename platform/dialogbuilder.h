#pragma once

#include "dialogcontrols.h"
#include "dialogtemplate.h"
#include "dialogunits.h"

#include <functional>

class QWidget;

namespace kestravo::platform {

// Makes the Qt widgets of a dialog template inside a host widget: the host gets the
// template's font, caption and client size; each control is created at its converted
// position in template order (which is the tab order).
//
// Kinds map to: Static QLabel (QFrame box for "blackframe"), Icon QLabel with a pixmap,
// Edit QLineEdit (QPlainTextEdit when "multiline"), RichEdit QTextEdit, PushButton,
// CheckBox, RadioButton, GroupBox, ComboBox, ListBox QListWidget, TreeView QTreeWidget,
// TabControl QTabBar, UpDown UpDownControl (with "autobuddy" bound to the edit before
// it), Custom a plain QWidget. Group boxes lie behind every other control and let the mouse
// through; a combo box is as tall as its style makes it (its template height is that of its
// dropped list). A field (edit, rich edit, combo box, list box, tree) is labelled by the
// static text just before it in template order, with only group boxes, pictures and frames
// between them: the label becomes its buddy, and so its accessible name. A factory can make
// any control itself (a tree of our own, say) by returning a widget; it returns null to leave
// the control to the builder.
class DialogBuilder
{
public:
    using Factory = std::function<QWidget *(const DialogItem &item, QWidget *parent)>;

    static DialogControls Build(
        const DialogTemplate &dialogTemplate, QWidget *host, const Factory &factory = {});

    // The dialog units of a template's font (as the builder uses them).
    static DialogUnits UnitsFor(const DialogTemplate &dialogTemplate);

    // The control the builder makes for one item, without placing it.
    static QWidget *MakeControl(const DialogItem &item, QWidget *parent);
};

} // namespace kestravo::platform
