#pragma once

class QAccessibleInterface;
class QString;

// Tells AT-SPI listeners (screen readers on Linux) of a change of one state of an accessible
// object, for the states that Qt's own AT-SPI bridge does not pass on: Qt 6.4's bridge turns a
// QAccessibleStateChangeEvent into an AT-SPI event only for checked, active, disabled and
// focused, and drops the rest (expanded among them), although the state reads right when
// asked. The event goes out on the bridge's own connection to the accessibility bus, for the
// object as the bridge names it, exactly as the bridge sends the states it does pass on.
//
// Returns false, and sends nothing, where there is no such connection (no bridge running, no
// assistive tool, or a platform without AT-SPI).
bool SendAtSpiStateChange(QAccessibleInterface *object, const QString &state, bool on);
