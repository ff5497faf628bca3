#pragma once

#include "dialogbuilder.h"
#include "dialogcontrols.h"
#include "dialogtemplate.h"

#include <QFont>
#include <QPalette>
#include <QWidget>

#include <optional>

// What the main window's two panes share: each is built from its child dialog template with
// one control of its own class, and shows a white face with a Segoe UI 9-point font.

// Builds the pane's template into pane, making the item controlId a Control; the template's
// other controls go into controls when given. Without the template the Control is still made,
// directly on the pane.
template <class Control>
Control *BuildPane(QWidget *pane, int templateId, int controlId,
    kestravo::platform::DialogControls *controls = nullptr)
{
    using kestravo::platform::DialogItem;
    Control *made = nullptr;
    if (std::optional<kestravo::platform::DialogTemplate> paneTemplate
        = kestravo::platform::DialogTemplate::Load(templateId)) {
        kestravo::platform::DialogControls built
            = kestravo::platform::DialogBuilder::Build(*paneTemplate, pane,
                [&made, controlId](const DialogItem &item, QWidget *host) -> QWidget * {
                    if (item.id != controlId)
                        return nullptr;
                    made = new Control(host);
                    return made;
                });
        if (controls)
            *controls = built;
    }
    return made ? made : new Control(pane);
}

// Gives the pane its white face and returns the pane's font.
inline QFont ApplyPaneLook(QWidget *pane)
{
    pane->setAutoFillBackground(true);
    QPalette face = pane->palette();
    face.setColor(QPalette::Window, Qt::white);
    pane->setPalette(face);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(9);
    return font;
}
