/*
 * Owns one result tab's site record, gNMI client and tree, and runs the tab's stream body on a
 * thread of its own. The constructor points the record at the client and the tree, and the
 * destructor stops the stream before it clears those pointers and frees what they name.
 * StartStreamThread, StopStreamThread and the thread share streamLock, streamReturned and
 * streamFeed. The thread sets streamReturned and signals streamEnded once its body returns.
 */
#include "resultsession.h"

#include "ctreecontrol.h"
#include "gnmiclient.h"
#include "siterecord.h"

#include <chrono>
#include <system_error>
#include <utility>

ResultSession::ResultSession(quint64 id, std::unique_ptr<SiteRecord> siteRecord,
    std::unique_ptr<kestravo::gNMIClient> sessionClient, CTreeControl *resultTree)
    : sessionId(id)
    , record(std::move(siteRecord))
    , client(std::move(sessionClient))
    , tree(resultTree)
{
    record->Client = client.get();
    record->ResultTree = tree;
}

ResultSession::~ResultSession()
{
    // The stream thread may still use the client and the tree, so it is stopped and joined before
    // either is freed.
    StopStreamThread();
    record->Client = nullptr;
    client.reset();
    record->ResultTree = nullptr;
    delete tree;
}

bool ResultSession::StartStreamThread(
    std::function<void()> body, std::shared_ptr<ResponseQueue::Feed> feed)
{
    // A thread left from an earlier start is stopped and joined first, because assigning to a
    // joinable std::thread terminates the program.
    StopStreamThread();
    {
        std::lock_guard guard(streamLock);
        streamReturned = false;
        streamFeed = std::move(feed);
    }
    try {
        StreamThread = std::thread([this, body = std::move(body)] {
            body();
            {
                std::lock_guard guard(streamLock);
                streamReturned = true;
            }
            streamEnded.notify_all();
        });
    } catch (const std::system_error &) {
        // No thread was started, so streamReturned is set and isStreamThreadRunning reports false.
        std::lock_guard guard(streamLock);
        streamReturned = true;
        return false;
    }
    return true;
}

bool ResultSession::isStreamThreadRunning() const
{
    std::lock_guard guard(streamLock);
    return !streamReturned;
}

void ResultSession::StopStreamThread()
{
    std::unique_lock guard(streamLock);
    // First the feed: a stream thread that waits for room in the queue would otherwise wait
    // for the UI thread, which may be the one joining it here.
    if (const std::shared_ptr<ResponseQueue::Feed> feed = std::exchange(streamFeed, nullptr)) {
        guard.unlock();
        feed->Close();
        guard.lock();
    }
    if (!StreamThread.joinable())
        return;
    // A cancel sent before the body has begun its call finds nothing to cancel, so both cancels
    // are repeated every 20 ms until the body returns. The lock is released around them so that
    // the thread can set streamReturned.
    while (!streamReturned) {
        guard.unlock();
        client->CancelStream();
        client->CancelActiveCall();
        guard.lock();
        streamEnded.wait_for(
            guard, std::chrono::milliseconds(20), [this] { return streamReturned; });
    }
    guard.unlock();
    StreamThread.join();
}
