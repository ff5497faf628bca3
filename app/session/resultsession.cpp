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
    StopStreamThread();
    record->Client = nullptr;
    client.reset();
    record->ResultTree = nullptr;
    delete tree;
}

bool ResultSession::StartStreamThread(
    std::function<void()> body, std::shared_ptr<ResponseQueue::Feed> feed)
{
    std::unique_lock guard(streamLock);
    StopLocked(guard);
    streamReturned = false;
    streamFeed = std::move(feed);
    try {
        // The new thread takes the lock only once its body has returned.
        StreamThread = std::thread([this, body = std::move(body)] {
            body();
            {
                std::lock_guard ended(streamLock);
                streamReturned = true;
            }
            streamEnded.notify_all();
        });
    } catch (const std::system_error &) {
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
    StopLocked(guard);
}

void ResultSession::StopLocked(std::unique_lock<std::mutex> &guard)
{
    // A stop under way elsewhere has taken the thread already: its join is awaited, so that
    // this stop too returns only once that thread has ended.
    streamEnded.wait(guard, [this] { return !streamJoining; });
    const std::shared_ptr<ResponseQueue::Feed> feed = std::exchange(streamFeed, nullptr);
    std::thread stopping = std::move(StreamThread);
    if (!feed && !stopping.joinable())
        return;
    streamJoining = true;
    guard.unlock();
    // First the feed: a stream thread that waits for room in the queue would otherwise wait
    // for the UI thread, which may be the one stopping it here.
    if (feed)
        feed->Close();
    if (stopping.joinable()) {
        guard.lock();
        while (!streamReturned) {
            guard.unlock();
            client->CancelStream();
            client->CancelActiveCall();
            guard.lock();
            streamEnded.wait_for(
                guard, std::chrono::milliseconds(20), [this] { return streamReturned; });
        }
        guard.unlock();
        stopping.join();
    }
    guard.lock();
    streamJoining = false;
    streamEnded.notify_all();
}
