#pragma once

#include <QString>
#include <QtGlobal>

#include "gnmi/gnmi.pb.h"

class CTreeControl;

// The text of the separator root that closes each batch of a subscription's tree.
inline const QString SyncSeparator = QStringLiteral("....................");

// Draws one response of a subscription stream into a session's tree and its index (the index
// is made when the tree has none), on the UI thread. The first response of a stream empties the
// tree and its index.
void RenderSubscribeResponse(
    CTreeControl *tree, const gnmi::SubscribeResponse &response, bool first);
