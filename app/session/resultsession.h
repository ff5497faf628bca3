#pragma once

#include "responsequeue.h"

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CTreeControl;
struct SiteRecord;

namespace kestravo {
class gNMIClient;
}

// One open session of the results pane: its record, client and result tree (with the tree's
// index), and the thread of its subscription stream. Work that crosses threads names the
// session by its id, never by the client's address: an address can be reused by a later
// session, and a response queued for an ended session must find nothing.
class ResultSession
{
public:
    ResultSession(quint64 sessionId, std::unique_ptr<SiteRecord> siteRecord,
        std::unique_ptr<kestravo::gNMIClient> sessionClient, CTreeControl *resultTree);
    // Ends the session: the stream is cancelled and its thread joined before the client and
    // the tree are destroyed.
    ~ResultSession();
    ResultSession(const ResultSession &) = delete;
    ResultSession &operator=(const ResultSession &) = delete;

    quint64 id() const { return sessionId; }
    SiteRecord *Record() const { return record.get(); }
    kestravo::gNMIClient *Client() const { return client.get(); }
    CTreeControl *ResultTree() const { return tree; }

    // Runs body on the session's stream thread, which hands its responses over through feed
    // (may be null). A thread of an earlier stream is stopped and joined first, so a session
    // has at most one stream thread at a time. False when the system could not start a thread
    // (body does not run). May be called from any thread but the stream thread, at the same
    // time as StopStreamThread: the two take turns.
    bool StartStreamThread(
        std::function<void()> body, std::shared_ptr<ResponseQueue::Feed> feed = nullptr);
    bool isStreamThreadRunning() const;
    // Closes the stream's feed, which frees what it queued and wakes the stream thread if it
    // waits for room, then cancels the stream (and the Capabilities call that may run in front
    // of it) until the stream thread has returned, and joins it. Cancels are repeated, so a
    // thread between two calls cannot miss them. Nothing the stream delivered is drawn after.
    // Returns once the thread it found has been joined, also when another thread's stop got
    // to it first.
    void StopStreamThread();

private:
    quint64 sessionId;
    std::unique_ptr<SiteRecord> record;
    std::unique_ptr<kestravo::gNMIClient> client;
    CTreeControl *tree = nullptr;

    // Stops the stream thread, if any; guard holds streamLock on entry and on return.
    void StopLocked(std::unique_lock<std::mutex> &guard);

    // streamLock guards every member below. The stream thread takes it only to tell that its
    // body returned, so nothing that waits for that thread holds it: a stop moves the thread
    // object out under the lock and joins it after letting go, and streamJoining keeps a
    // start or another stop from going on before that join is done.
    mutable std::mutex streamLock;
    std::thread StreamThread;
    std::shared_ptr<ResponseQueue::Feed> streamFeed;
    std::condition_variable streamEnded; // streamReturned set, or streamJoining cleared
    bool streamReturned = true;
    bool streamJoining = false;
};
