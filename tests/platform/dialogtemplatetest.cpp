/*
 * Tests the dialog layer that turns JSON templates into Qt widgets. DialogUnits maps template
 * coordinates to pixels from two base units, a quarter of the base width per horizontal unit and
 * an eighth of the base height per vertical unit. DialogTemplate::FromJson reads a dialog's id,
 * caption, size, styles and controls, and refuses malformed input with a reason.
 * DialogBuilder::Build then makes one widget per control under a host widget, placed through the
 * units the template's font gives. It returns DialogControls for lookup by id, for template order
 * and for replacing a widget. Styles become widget settings: echo mode, read-only, hidden, default
 * button, digit validator, radio groups and label buddies. MenuBuilder likewise turns a menu
 * template into a menu bar whose commands are returned keyed by id.
 */
#include "dialogtemplate.h"
#include "dialogbuilder.h"
#include "dialogunits.h"
#include "menubuilder.h"
#include "updowncontrol.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QValidator>

using namespace kestravo::platform;

TEST(DialogUnitsTest, ConvertsWithRoundingLikeTheOriginal)
{
    // Base width 6 and base height 13: x pixels are units * 6 / 4 and y pixels are units * 13 / 8,
    // so the first case of 4 by 8 units is 6 by 13 pixels.
    const DialogUnits units(6, 13);
    struct Case
    {
        QRect dialogUnits;
        QRect pixels;
    };
    const Case cases[] = {
        { QRect(0, 0, 4, 8), QRect(0, 0, 6, 13) },
        // 7 * 6 / 4 = 10.5 rounds to 11; 7 * 13 / 8 = 11.375 rounds to 11.
        { QRect(7, 7, 50, 14), QRect(11, 11, 75, 23) },
        // Each edge is mapped on its own: right = (128 + 3) * 6 / 4 = 196.5 -> 197.
        { QRect(128, 7, 3, 238), QRect(192, 11, 5, 387) },
    };
    // Heights follow the same edge rule. In the third case the top, 7, gives 11.375 -> 11 and the
    // bottom, 245, gives 398.125 -> 398, so the height is 387.
    for (const Case &c : cases)
        EXPECT_EQ(units.ToPixels(c.dialogUnits), c.pixels) << c.dialogUnits.x();
}

TEST(DialogUnitsTest, BaseUnitsComeFromTheFont)
{
    const QFont font = DialogUnits::DialogFont(QStringLiteral("MS Shell Dlg"), 8);
    const DialogUnits units(font);
    // The width only gets a lower bound, since it varies with the font the system actually
    // supplies.
    EXPECT_GT(units.baseX(), 2);
    EXPECT_EQ(units.baseY(), QFontMetrics(font).height());
}

namespace {
// Ten controls, two of them statics with id -1. The updown follows edit 1012, which the builder
// takes as its buddy in the tests below.
const char *SampleTemplate = R"({
  "id": 7, "caption": "Sample", "size": [200, 100], "styles": ["popup", "caption"],
  "controls": [
    {"id": 1012, "kind": "edit", "rect": [10, 10, 60, 12], "styles": ["border", "number"]},
    {"id": 1039, "kind": "updown", "rect": [70, 10, 10, 12], "styles": ["autobuddy", "alignright"]},
    {"id": 1013, "kind": "edit", "rect": [10, 30, 60, 12], "styles": ["password"]},
    {"id": 1014, "kind": "edit", "rect": [10, 50, 60, 30], "styles": ["multiline", "readonly"]},
    {"id": -1, "kind": "static", "text": "Label", "rect": [90, 10, 40, 8]},
    {"id": -1, "kind": "static", "text": "Other", "rect": [90, 20, 40, 8]},
    {"id": 1017, "kind": "checkbox", "text": "Tick", "rect": [90, 30, 40, 10], "styles": ["hidden"]},
    {"id": 1003, "kind": "tree", "rect": [90, 45, 40, 30]},
    {"id": 1, "kind": "button", "text": "OK", "rect": [90, 80, 50, 14], "styles": ["default"]},
    {"id": 2, "kind": "button", "text": "Cancel", "rect": [145, 80, 50, 14]}
  ]})";
}

TEST(DialogTemplateTest, ReadsTheJsonForm)
{
    QString error;
    const std::optional<DialogTemplate> t = DialogTemplate::FromJson(SampleTemplate, &error);
    ASSERT_TRUE(t) << error.toStdString();
    EXPECT_EQ(t->id, 7);
    EXPECT_EQ(t->caption, QStringLiteral("Sample"));
    // The JSON names no font, so these are the defaults FromJson fills in.
    EXPECT_EQ(t->fontFamily, QStringLiteral("MS Shell Dlg"));
    EXPECT_EQ(t->fontPointSize, 8);
    EXPECT_EQ(t->size, QSize(200, 100));
    // The two statics with id -1 count as items even though they cannot be looked up by id.
    ASSERT_EQ(t->items.size(), 10u);
    ASSERT_NE(t->item(1039), nullptr);
    EXPECT_EQ(t->item(1039)->kind, DialogItem::Kind::UpDown);
    EXPECT_EQ(t->item(1039)->rect, QRect(70, 10, 10, 12));
    EXPECT_TRUE(t->item(1012)->hasStyle(QStringLiteral("number")));
}

TEST(DialogTemplateTest, RejectsBrokenTemplatesWithAReason)
{
    // In order: not JSON, an array at the top, no size or controls, an unknown kind, a rect of
    // three numbers, a negative width, and id 5 used twice.
    const char *broken[] = {
        "not json",
        "[1, 2]",
        R"({"id": 1})",
        R"({"size": [10, 10], "controls": [{"id": 1, "kind": "gizmo", "rect": [0, 0, 1, 1]}]})",
        R"({"size": [10, 10], "controls": [{"id": 1, "kind": "edit", "rect": [0, 0, 1]}]})",
        R"({"size": [10, 10], "controls": [{"id": 1, "kind": "edit", "rect": [0, 0, -1, 1]}]})",
        R"({"size": [10, 10], "controls": [{"id": 5, "kind": "edit", "rect": [0, 0, 1, 1]},
                                          {"id": 5, "kind": "edit", "rect": [0, 0, 1, 1]}]})",
    };
    for (const char *json : broken) {
        QString error;
        EXPECT_FALSE(DialogTemplate::FromJson(json, &error)) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
}

TEST(DialogTemplateTest, MissingResourceIsAnError)
{
    QString error;
    // No template has this resource id, and the reason must name the id that was asked for.
    EXPECT_FALSE(DialogTemplate::Load(987654, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("987654")));
}

TEST(DialogBuilderTest, MakesEachControlFoundByIdAtItsPosition)
{
    const DialogTemplate t = *DialogTemplate::FromJson(SampleTemplate);
    QWidget host;
    const DialogControls controls = DialogBuilder::Build(t, &host);
    // UnitsFor gives the same units the builder used, so the expected pixel rects are computed the
    // same way.
    const DialogUnits units = DialogBuilder::UnitsFor(t);

    EXPECT_EQ(host.windowTitle(), QStringLiteral("Sample"));
    EXPECT_EQ(host.size(), units.ToPixels(QSize(200, 100)));
    EXPECT_EQ(host.font().family(), QStringLiteral("MS Shell Dlg"));

    struct Case
    {
        int id;
        const char *className;
    };
    // The id -1 statics are left out, as they cannot be found by id.
    const Case cases[] = {
        { 1012, "QLineEdit" },
        { 1039, "kestravo::platform::UpDownControl" },
        { 1013, "QLineEdit" },
        { 1014, "QPlainTextEdit" },
        { 1017, "QCheckBox" },
        { 1003, "QTreeWidget" },
        { 1, "QPushButton" },
        { 2, "QPushButton" },
    };
    for (const Case &c : cases) {
        QWidget *w = controls.item(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_STREQ(w->metaObject()->className(), c.className) << c.id;
        EXPECT_EQ(w->parentWidget(), &host);
    }
    EXPECT_EQ(controls.item(1012)->geometry(), units.ToPixels(QRect(10, 10, 60, 12)));
    // Looking up -1 gives null even though two statics carry that id.
    EXPECT_EQ(controls.item(-1), nullptr);
    // InOrder keeps all ten widgets, statics included, in template order.
    EXPECT_EQ(controls.InOrder().size(), 10);
    EXPECT_EQ(controls.item<QLineEdit>(1013)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(controls.item<QPlainTextEdit>(1014)->isReadOnly());
    EXPECT_TRUE(controls.item(1017)->isHidden());
    EXPECT_FALSE(controls.item(1012)->isHidden());
    EXPECT_TRUE(controls.item<QPushButton>(1)->isDefault());
    EXPECT_FALSE(controls.item<QPushButton>(2)->isDefault());

    // The number style takes digits only.
    QLineEdit *number = controls.item<QLineEdit>(1012);
    QString text = QStringLiteral("12a");
    int pos = 0;
    // The edit's validator rejects a letter outright rather than treating the text as an
    // incomplete entry.
    EXPECT_EQ(number->validator()->validate(text, pos), QValidator::Invalid);
    text = QStringLiteral("1500");
    EXPECT_EQ(number->validator()->validate(text, pos), QValidator::Acceptable);
}

TEST(DialogBuilderTest, UpDownStepsItsBuddyWithinTheRange)
{
    const DialogTemplate t = *DialogTemplate::FromJson(SampleTemplate);
    QWidget host;
    const DialogControls controls = DialogBuilder::Build(t, &host);
    auto *upDown = controls.item<UpDownControl>(1039);
    auto *edit = controls.item<QLineEdit>(1012);
    // The autobuddy style attached the updown to the control just before it, edit 1012.
    ASSERT_EQ(upDown->Buddy(), edit);
    // Placed inside the buddy's right edge.
    EXPECT_EQ(upDown->geometry().right(), edit->geometry().right());

    upDown->SetRange(1, 10000);
    upDown->SetPos(20);
    EXPECT_EQ(edit->text(), QStringLiteral("20"));
    // 12345 is clamped to the maximum and written as plain digits, without a group separator.
    upDown->SetPos(12345);
    EXPECT_EQ(edit->text(), QStringLiteral("10000")) << "plain digits, no separators";
    // Stepping past the maximum leaves the value at 10000.
    upDown->StepBy(1);
    EXPECT_EQ(edit->text(), QStringLiteral("10000"));
    // The edit takes any digits; the arrows step from what it holds.
    edit->setText(QStringLiteral("1500"));
    upDown->StepBy(-1);
    EXPECT_EQ(edit->text(), QStringLiteral("1499"));
    edit->setText(QString());
    EXPECT_EQ(upDown->Pos(), 1499) << "an empty edit keeps the last position";
}

TEST(DialogBuilderTest, FactoryMakesTheControlsItChooses)
{
    const DialogTemplate t = *DialogTemplate::FromJson(SampleTemplate);
    QWidget host;
    int asked = 0;
    // The factory is asked once for each of the ten controls. Returning nullptr lets the builder
    // make its own widget, and a returned widget is still placed at the template rect.
    const DialogControls controls = DialogBuilder::Build(
        t, &host, [&asked](const DialogItem &item, QWidget *parent) -> QWidget * {
            ++asked;
            if (item.kind == DialogItem::Kind::TreeView)
                return new QLabel(QStringLiteral("own tree"), parent);
            return nullptr;
        });
    EXPECT_EQ(asked, 10);
    ASSERT_NE(controls.item<QLabel>(1003), nullptr);
    EXPECT_EQ(controls.item<QLabel>(1003)->text(), QStringLiteral("own tree"));
    EXPECT_EQ(controls.item(1003)->geometry(),
        DialogBuilder::UnitsFor(t).ToPixels(QRect(90, 45, 40, 30)));
}

TEST(DialogBuilderTest, ReplaceKeepsPlaceAndLookup)
{
    const DialogTemplate t = *DialogTemplate::FromJson(SampleTemplate);
    QWidget host;
    DialogControls controls = DialogBuilder::Build(t, &host);
    // The geometry is read before Replace, because Replace deletes the original widget.
    const QRect where = controls.item(1017)->geometry();
    QPointer<QWidget> original = controls.item(1017);
    auto *replacement = new QWidget;
    EXPECT_EQ(controls.Replace(1017, replacement), replacement);
    // The QPointer being null shows that Replace deleted the old widget.
    EXPECT_TRUE(original.isNull());
    EXPECT_EQ(controls.item(1017), replacement);
    EXPECT_EQ(replacement->parentWidget(), &host);
    EXPECT_EQ(replacement->geometry(), where);
    EXPECT_TRUE(replacement->isHidden()) << "keeps the original's visibility";
    // Index 6 in template order is checkbox 1017, after 1012, 1039, 1013, 1014 and the two
    // statics.
    EXPECT_EQ(controls.InOrder().at(6), replacement);

    auto *unused = new QWidget;
    // An unknown id gives nullptr and leaves the widget with the caller, which is why the test
    // deletes it.
    EXPECT_EQ(controls.Replace(4242, unused), nullptr);
    delete unused;
}

TEST(DialogBuilderTest, RadioButtonsAreExclusiveWithinTheirGroupOnly)
{
    // The "group" style starts a new exclusive set, so radios 1 and 2 form one group and radios 3
    // and 4 another.
    const std::optional<DialogTemplate> t = DialogTemplate::FromJson(R"({
        "id": 7, "caption": "Radios", "size": [100, 100],
        "controls": [
            { "id": 1, "kind": "radio", "text": "a", "rect": [0, 0, 20, 10], "styles": ["group"] },
            { "id": 2, "kind": "radio", "text": "b", "rect": [0, 10, 20, 10] },
            { "id": 3, "kind": "radio", "text": "c", "rect": [0, 20, 20, 10], "styles": ["group"] },
            { "id": 4, "kind": "radio", "text": "d", "rect": [0, 30, 20, 10] }
        ] })");
    ASSERT_TRUE(t);
    QWidget host;
    DialogControls controls = DialogBuilder::Build(*t, &host);
    auto radio = [&](int id) { return controls.item<QAbstractButton>(id); };
    radio(1)->click();
    radio(3)->click();
    EXPECT_TRUE(radio(1)->isChecked()) << "another group's choice leaves this one";
    radio(2)->click();
    EXPECT_FALSE(radio(1)->isChecked());
    EXPECT_TRUE(radio(2)->isChecked());
    EXPECT_TRUE(radio(3)->isChecked());
    radio(4)->click();
    EXPECT_FALSE(radio(3)->isChecked());
    EXPECT_TRUE(radio(2)->isChecked());
}

// A group box lies behind the controls it frames and lets clicks through; a combo box is as
// tall as its style makes it, its template height being that of its dropped list.
TEST(DialogBuilderTest, GroupBoxesLieBehindAndComboBoxesTakeTheirOwnHeight)
{
    const char *json = R"({
      "id": 9, "caption": "Frames", "size": [200, 100], "styles": ["popup", "caption"],
      "controls": [
        {"id": 1012, "kind": "edit", "rect": [10, 20, 100, 12], "styles": ["border"]},
        {"id": 1000, "kind": "groupbox", "text": "Session", "rect": [5, 5, 150, 80]},
        {"id": 1001, "kind": "combobox", "rect": [10, 40, 100, 30], "styles": ["dropdownlist"]}
      ]})";
    const DialogTemplate t = *DialogTemplate::FromJson(json);
    QWidget host;
    const DialogControls controls = DialogBuilder::Build(t, &host);
    auto *frame = controls.item<QGroupBox>(1000);
    auto *combo = controls.item<QComboBox>(1001);
    ASSERT_TRUE(frame && combo);
    // The group box comes second in the template yet ends up first among the host's children, the
    // bottom of the stacking order.
    EXPECT_EQ(host.children().indexOf(frame), 0); // lowest in the stacking order
    EXPECT_TRUE(frame->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The template gives the combo box 30 units of height, which is the height of its dropped
    // list.
    const QRect templateRect = DialogBuilder::UnitsFor(t).ToPixels(QRect(10, 40, 100, 30));
    EXPECT_EQ(combo->geometry().topLeft(), templateRect.topLeft());
    EXPECT_EQ(combo->width(), templateRect.width());
    EXPECT_EQ(combo->height(), combo->sizeHint().height());
    EXPECT_LT(combo->height(), templateRect.height());
}

TEST(MenuBuilderTest, CommandsFoundById)
{
    // A submenu has text and items, a command has an id and text, and a separator has only the
    // separator flag.
    const char *json = R"({"id": 130, "items": [
        {"text": "File", "items": [{"id": 32771, "text": "Exit"}]},
        {"text": "Help", "items": [{"id": 32792, "text": "Kestravo Help"}, {"separator": true},
                                   {"id": 32790, "text": "About Kestravo"}]}]})";
    const std::optional<MenuTemplate> t = MenuTemplate::FromJson(json);
    ASSERT_TRUE(t);
    QMenuBar bar;
    const QHash<int, QAction *> actions = MenuBuilder::Build(*t, &bar);
    // Only the three commands get entries; submenus and the separator have no id.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.value(32771)->text(), QStringLiteral("Exit"));
    // Each action's data holds its command id.
    EXPECT_EQ(actions.value(32790)->data().toInt(), 32790);
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(bar.actions().at(1)->text(), QStringLiteral("Help"));
    const QList<QAction *> help = bar.actions().at(1)->menu()->actions();
    ASSERT_EQ(help.size(), 3);
    EXPECT_TRUE(help.at(1)->isSeparator());
    EXPECT_EQ(help.at(2), actions.value(32790));

    // A menu template must be a JSON object, so an array is refused.
    EXPECT_FALSE(MenuTemplate::FromJson("[]"));
}

// A field is named by the static text just before it in template order, as on the platform:
// the label becomes its buddy, so that a screen reader says the label and not just "text".
TEST(DialogBuilderTest, AFieldIsNamedByTheLabelBeforeIt)
{
    const QByteArray json = R"({ "id": 1, "caption": "Labels", "size": [200, 200], "controls": [
        { "id": 11, "kind": "static", "text": "&Host:", "rect": [0, 0, 40, 8] },
        { "id": 1, "kind": "edit", "rect": [0, 10, 60, 12] },
        { "id": 12, "kind": "static", "text": "R&&D code:", "rect": [0, 25, 40, 8] },
        { "id": -1, "kind": "groupbox", "text": "Frame", "rect": [0, 24, 100, 40] },
        { "id": -1, "kind": "icon", "rect": [80, 24, 10, 10] },
        { "id": -1, "kind": "static", "rect": [0, 24, 100, 1], "styles": ["blackframe"] },
        { "id": 2, "kind": "combobox", "rect": [0, 35, 60, 30] },
        { "id": 3, "kind": "edit", "rect": [0, 50, 60, 12] },
        { "id": 13, "kind": "static", "text": "Ticked:", "rect": [0, 65, 40, 8] },
        { "id": 20, "kind": "checkbox", "text": "Tick", "rect": [0, 75, 40, 10] },
        { "id": 4, "kind": "edit", "rect": [0, 85, 60, 12] },
        { "id": 5, "kind": "edit", "rect": [0, 100, 60, 12] },
        { "id": 14, "kind": "static", "text": "After its field:", "rect": [0, 115, 40, 8] },
        { "id": 15, "kind": "static", "text": "Notes:", "rect": [0, 125, 40, 8] },
        { "id": 6, "kind": "edit", "rect": [0, 135, 60, 30], "styles": ["multiline"] },
        { "id": 16, "kind": "static", "text": "Items:", "rect": [0, 165, 40, 8] },
        { "id": 7, "kind": "tree", "rect": [0, 175, 60, 20] }
    ] })";
    const std::optional<DialogTemplate> t = DialogTemplate::FromJson(json);
    ASSERT_TRUE(t);
    QWidget host;
    const DialogControls controls = DialogBuilder::Build(*t, &host);

    struct Case
    {
        const char *why;
        int field;
        int label; // the buddy, 0: none
        const char *name;
        bool relation; // a labelled-by relation to the label
    } const cases[] = {
        { "the static just before it, without the mnemonic", 1, 11, "Host:", true },
        { "across a group box, a picture and a frame; && is one &", 2, 12, "R&D code:", true },
        { "a label names one field only", 3, 0, "", false },
        { "a check box between: the label is another control's", 4, 0, "", false },
        { "no static before it", 5, 0, "", false },
        { "the nearest static, not one further back", 6, 15, "Notes:", true },
        { "an item view is named, but has no relations", 7, 16, "Items:", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QWidget *field = controls.item(c.field);
        ASSERT_NE(field, nullptr);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.name));
        // Each relation pairs the related interface with its kind, and the first interface's
        // object must be the label widget itself.
        const auto labels = accessible->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), c.relation ? 1 : 0);
        if (c.relation) {
            EXPECT_EQ(labels.front().first->object(), controls.item(c.label));
        }
        if (c.label) {
            EXPECT_EQ(controls.item<QLabel>(c.label)->buddy(), field);
        }
    }
}
