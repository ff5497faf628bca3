#pragma once

class CTreeControl;

namespace kestravo {
struct CapabilitiesResult;
}

// Replaces the tree's content (and empties its index) with the three-branch view of a
// device's capabilities: "gNMI version" (only with a version, marked CapabilitiesItemData),
// "Supported Models" and "Supported Encodings", all expanded, the first root made visible.
void FillCapabilitiesView(CTreeControl *tree, const kestravo::CapabilitiesResult &result);
