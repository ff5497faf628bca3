#pragma once

#include "gnmiclient.h"
#include "responsequeue.h"

#include <QtGlobal>

#include <memory>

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
