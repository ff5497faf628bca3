#include "dialogbuilder.h"

#include "updowncontrol.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTextEdit>
#include <QTreeWidget>

#include <vector>

namespace kestravo::platform {

namespace {
Qt::Alignment TextAlignment(const DialogItem &item)
{
    if (item.hasStyle(QStringLiteral("center")))
        return Qt::AlignHCenter | Qt::AlignTop;
    if (item.hasStyle(QStringLiteral("right")))
        return Qt::AlignRight | Qt::AlignTop;
    return Qt::AlignLeft | Qt::AlignTop;
}

QWidget *MakeEdit(const DialogItem &item, QWidget *parent)
{
    const bool readOnly = item.hasStyle(QStringLiteral("readonly"));
    if (item.hasStyle(QStringLiteral("multiline"))) {
        auto *edit = new QPlainTextEdit(parent);
        edit->setPlainText(item.text);
        edit->setReadOnly(readOnly);
        edit->setTabChangesFocus(true);
        edit->setVerticalScrollBarPolicy(item.hasStyle(QStringLiteral("vscroll"))
                ? Qt::ScrollBarAsNeeded
                : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(item.hasStyle(QStringLiteral("hscroll"))
                ? Qt::ScrollBarAsNeeded
                : Qt::ScrollBarAlwaysOff);
        if (!item.hasStyle(QStringLiteral("border")))
            edit->setFrameShape(QFrame::NoFrame);
        return edit;
    }
    auto *edit = new QLineEdit(item.text, parent);
    edit->setReadOnly(readOnly);
    edit->setFrame(item.hasStyle(QStringLiteral("border")));
    if (item.hasStyle(QStringLiteral("password")))
        edit->setEchoMode(QLineEdit::Password);
    if (item.hasStyle(QStringLiteral("number"))) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    return edit;
}

// Controls that carry no text of their own, so that a tool names them by their label.
bool IsField(DialogItem::Kind kind)
{
    switch (kind) {
    case DialogItem::Kind::Edit:
    case DialogItem::Kind::RichEdit:
    case DialogItem::Kind::ComboBox:
    case DialogItem::Kind::ListBox:
    case DialogItem::Kind::TreeView:
        return true;
    default:
        return false;
    }
}

// A label's text as a name: a mnemonic's '&' goes, "&&" is one '&'.
QString WithoutMnemonic(const QString &text)
{
    QString name;
    name.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&') {
            if (++i == text.size())
                break;
        }
        name.append(text.at(i));
    }
    return name;
}

// Frames and pictures stand between a label and its field without taking the label.
bool IsDecoration(const DialogItem &item)
{
    return item.kind == DialogItem::Kind::GroupBox || item.kind == DialogItem::Kind::Icon
        || (item.kind == DialogItem::Kind::Static
            && (item.hasStyle(QStringLiteral("blackframe")) || item.text.isEmpty()));
}
} // namespace

DialogUnits DialogBuilder::UnitsFor(const DialogTemplate &t)
{
    return DialogUnits(DialogUnits::DialogFont(t.fontFamily, t.fontPointSize));
}

QWidget *DialogBuilder::MakeControl(const DialogItem &item, QWidget *parent)
{
    switch (item.kind) {
    case DialogItem::Kind::Static: {
        auto *label = new QLabel(parent);
        if (item.hasStyle(QStringLiteral("blackframe"))) {
            label->setFrameShape(QFrame::Box);
            label->setLineWidth(1);
        }
        label->setTextFormat(Qt::PlainText);
        label->setText(item.text);
        label->setWordWrap(true);
        label->setAlignment(TextAlignment(item));
        return label;
    }
    case DialogItem::Kind::Icon: {
        auto *label = new QLabel(parent);
        if (!item.text.isEmpty()) {
            const QIcon icon(item.text);
            if (!icon.isNull())
                label->setPixmap(icon.pixmap(32, 32));
        }
        return label;
    }
    case DialogItem::Kind::Edit:
        return MakeEdit(item, parent);
    case DialogItem::Kind::RichEdit: {
        auto *edit = new QTextEdit(parent);
        edit->setReadOnly(item.hasStyle(QStringLiteral("readonly")));
        edit->setTabChangesFocus(true);
        if (!item.hasStyle(QStringLiteral("border")))
            edit->setFrameShape(QFrame::NoFrame);
        return edit;
    }
    case DialogItem::Kind::PushButton: {
        auto *button = new QPushButton(item.text, parent);
        // The dialog decides what Enter does (see TemplateDialog), as the original's
        // dialog manager does.
        button->setAutoDefault(false);
        button->setDefault(item.hasStyle(QStringLiteral("default")));
        return button;
    }
    case DialogItem::Kind::CheckBox:
        return new QCheckBox(item.text, parent);
    case DialogItem::Kind::RadioButton:
        return new QRadioButton(item.text, parent);
    case DialogItem::Kind::GroupBox:
        return new QGroupBox(item.text, parent);
    case DialogItem::Kind::ComboBox: {
        auto *combo = new QComboBox(parent);
        combo->setEditable(!item.hasStyle(QStringLiteral("dropdownlist")));
        return combo;
    }
    case DialogItem::Kind::ListBox:
        return new QListWidget(parent);
    case DialogItem::Kind::TreeView: {
        auto *tree = new QTreeWidget(parent);
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(item.hasStyle(QStringLiteral("linesatroot")));
        return tree;
    }
    case DialogItem::Kind::TabControl:
        return new QTabBar(parent);
    case DialogItem::Kind::UpDown:
        return new UpDownControl(parent);
    case DialogItem::Kind::Custom:
        return new QWidget(parent);
    }
    return new QWidget(parent);
}

DialogControls DialogBuilder::Build(const DialogTemplate &t, QWidget *host, const Factory &factory)
{
    DialogControls controls;
    const QFont font = DialogUnits::DialogFont(t.fontFamily, t.fontPointSize);
    host->setFont(font);
    const DialogUnits units(font);
    if (!t.caption.isEmpty())
        host->setWindowTitle(t.caption);
    host->resize(units.ToPixels(t.size));

    QWidget *previous = nullptr;
    // The platform names a field by the static text just before it in template order, so
    // the label becomes the field's buddy: its accessible name (without the mnemonic '&')
    // and its labelled-by relation, and its mnemonic focuses the field.
    QLabel *label = nullptr;
    // Radio buttons are exclusive within their group only: a group starts at a control
    // with the "group" style and runs to the next one.
    QButtonGroup *radioGroup = nullptr;
    std::vector<QWidget *> frames;
    for (const DialogItem &item : t.items) {
        if (item.hasStyle(QStringLiteral("group")))
            radioGroup = nullptr;
        QWidget *widget = factory ? factory(item, host) : nullptr;
        if (widget)
            widget->setParent(host);
        else
            widget = MakeControl(item, host);
        widget->setObjectName(QStringLiteral("control%1").arg(item.id));
        QRect geometry = units.ToPixels(item.rect);
        // A combo box's template height is that of its dropped list; the closed box is as
        // tall as the style makes it, or it would cover the controls below it.
        if (qobject_cast<QComboBox *>(widget))
            geometry.setHeight(widget->sizeHint().height());
        widget->setGeometry(geometry);
        if (item.hasStyle(QStringLiteral("disabled")))
            widget->setEnabled(false);
        if (auto *upDown = qobject_cast<UpDownControl *>(widget)) {
            auto *edit = qobject_cast<QLineEdit *>(previous);
            if (edit && item.hasStyle(QStringLiteral("autobuddy"))) {
                upDown->SetBuddy(edit);
                // Placed at the buddy's right edge, inside it, as the original does.
                if (item.hasStyle(QStringLiteral("alignright"))) {
                    QRect g = widget->geometry();
                    const QRect e = edit->geometry();
                    g.moveRight(e.right());
                    g.setTop(e.top());
                    g.setHeight(e.height());
                    widget->setGeometry(g);
                }
            }
        }
        if (auto *radio = qobject_cast<QRadioButton *>(widget)) {
            if (!radioGroup) {
                radioGroup = new QButtonGroup(host);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(radio);
        }
        widget->setVisible(!item.hasStyle(QStringLiteral("hidden")));
        controls.Add(item.id, widget);
        previous = widget;
        if (item.kind == DialogItem::Kind::Static && !IsDecoration(item)) {
            label = qobject_cast<QLabel *>(widget);
        } else if (IsField(item.kind)) {
            if (label) {
                label->setBuddy(widget);
                // Item views take their name from accessibleName alone, not from a buddy.
                if (qobject_cast<QAbstractItemView *>(widget) && widget->accessibleName().isEmpty())
                    widget->setAccessibleName(WithoutMnemonic(label->text()));
            }
            label = nullptr;
        } else if (!IsDecoration(item)) {
            // A label before a button or a box is that control's caption, not the field's.
            label = nullptr;
        }
        // Templates frame controls with group boxes made before or after them, on a platform
        // where a group box never takes the mouse; here a later sibling lies on top and
        // would swallow the clicks meant for the controls inside it.
        if (qobject_cast<QGroupBox *>(widget))
            frames.push_back(widget);
    }
    for (QWidget *frame : frames) {
        frame->lower();
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return controls;
}

} // namespace kestravo::platform
