#include "subscribehandoff.h"

#include "rendersubscriberesponse.h"
#include "resultsession.h"
#include "sessionlookup.h"
#include "writeoutputtofile.h"

#include <utility>

kestravo::SubscribeResponseCallback ResponseHandOff(
    std::shared_ptr<ResponseQueue::Feed> feed, SessionLookup *results, quint64 sessionId)
{
    // The client is not passed on: the session is found by its id, which no later session
    // can take over.
    return [feed = std::move(feed), results, sessionId](
               kestravo::gNMIClient *, gnmi::SubscribeResponse response, bool first) {
        // The queue is bounded by what the parsed responses hold, which for small updates is
        // more than ten times their wire size.
        const size_t bytes = response.SpaceUsedLong();
        auto render = [results, sessionId, response = std::move(response), first] {
            // A response whose session has ended (or has no tree) is dropped, so one still
            // queued when its session closed can never reach another session's tree.
            const ResultSession *session = results->SessionById(sessionId);
            if (session && session->ResultTree())
                RenderSubscribeResponse(session->ResultTree(), response, first);
        };
        feed->Push(std::move(render), bytes);
    };
}

kestravo::SubscribeTextCallback TextHandOff(
    std::shared_ptr<ResponseQueue::Feed> feed, SessionLookup *results, quint64 sessionId)
{
    return [feed = std::move(feed), results, sessionId](
               const std::string &path, const std::string &text, bool first) {
        feed->Push(
            [results, sessionId, path, text, first] {
                // The stream's own tree, shown or not: the selected tab may belong to another
                // session, whose data a status line or the first response's clear would spoil.
                if (ResultSession *session = results->SessionById(sessionId))
                    WriteOutputToFile(session->ResultTree(), path, text, first);
            },
            path.size() + text.size());
    };
}

QString StreamEndReason(kestravo::gNMIClient &client, const std::string &listMode)
{
    if (client.StreamWasCancelled())
        return QString();
    const std::string failure = client.StreamErrorText();
    if (!failure.empty())
        return QString::fromStdString(failure);
    // Every list mode text but these two subscribes once.
    if (listMode != "STREAM" && listMode != "POLL")
        return QString();
    return DeviceEndedStreamText();
}

void StreamEndHandOff(const std::shared_ptr<ResponseQueue::Feed> &feed, SessionLookup *results,
    quint64 sessionId, const QString &reason)
{
    feed->Push([results, sessionId, reason, when = QDateTime::currentDateTime()] {
        if (ResultSession *session = results->SessionById(sessionId))
            AddStreamEndLine(session->ResultTree(), when, reason);
    });
}

TreeItem AddStreamEndLine(CTreeControl *tree, const QDateTime &when, const QString &reason)
{
    if (!tree)
        return TreeItem();
    const TreeItem line
        = tree->InsertItem(OutputTimeStamp(when) + QStringLiteral(": Stream Ended - ") + reason);
    tree->SetItemData(line, CTreeControl::ErrorItemData);
    return line;
}
