#pragma once

#include <QString>
#include <QtGlobal>

#include "gnmi/gnmi.pb.h"

class CKestravoResults;
class CTreeControl;

// The text of the separator root that closes each batch of a subscription's tree.
inline const QString SyncSeparator = QStringLiteral("....................");

// Draws one response of a subscription stream into the tree of the session with that id, on
// the UI thread. A response whose session has ended (or has no tree) is dropped, so a response
// still queued when its session closed can never reach another session's tree. The first
// response of a stream empties the tree and its index.
void RenderSubscribeResponse(CKestravoResults *results, quint64 sessionId,
    const gnmi::SubscribeResponse &response, bool first);

// The same on a given tree and its index (the index is made when the tree has none).
void RenderSubscribeResponse(
    CTreeControl *tree, const gnmi::SubscribeResponse &response, bool first);
