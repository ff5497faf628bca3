#pragma once

#include "ctreecontrol.h"
#include "gnmiclient.h"
#include "responsequeue.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>

class SessionLookup;

// The callables a subscription hands to gNMIClient::Subscribe. Each queues its response on the
// feed and returns, after waiting for room while the feed's queue is full; on the UI thread the
// response is rendered into the tree of session sessionId, or its text appended to the output
// file with its status line in that session's tree, unless that session has ended or the feed
// was closed meanwhile.
kestravo::SubscribeResponseCallback ResponseHandOff(
    std::shared_ptr<ResponseQueue::Feed> feed, SessionLookup *results, quint64 sessionId);
kestravo::SubscribeTextCallback TextHandOff(
    std::shared_ptr<ResponseQueue::Feed> feed, SessionLookup *results, quint64 sessionId);

// Why a stream that has delivered ended, for its status line: the device's or the library's
// failure text, or a text of its own when the device closed the call with an OK status. Empty
// when there is nothing to tell: the stream was cancelled (the operator stopped it), or it
// was a ONCE subscription that the device closed, as it should, after its responses. Call on
// the stream thread once client->Subscribe has returned.
QString StreamEndReason(kestravo::gNMIClient &client, const std::string &listMode);
inline QString DeviceEndedStreamText()
{
    return QStringLiteral("The device ended the stream.");
}

// Queues the status line of a stream that ended on its own, behind everything the stream
// queued before; on the UI thread it goes at the root of session sessionId's tree, unless
// that session has ended or the feed was closed meanwhile (the stream was stopped). The time
// is taken now, when the stream ended, not when the line is drawn.
void StreamEndHandOff(const std::shared_ptr<ResponseQueue::Feed> &feed, SessionLookup *results,
    quint64 sessionId, const QString &reason);

// The status line itself: a root after the last one, in the error colour, with the time stamp
// of the output status lines, ": Stream Ended - " and the reason.
TreeItem AddStreamEndLine(CTreeControl *tree, const QDateTime &when, const QString &reason);
