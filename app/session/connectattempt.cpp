/*
 * Holds the state that a connection attempt's dialog and worker thread share under one mutex, and
 * a process-wide list of abandoned attempts whose workers still need joining. The worker sleeps
 * PauseBeforeConnect, connects unless cancelled, records the outcome and calls the dialog's closer
 * when it is still set and not cancelled. The list holds abandoned attempts only by weak_ptr, so
 * an expired entry means every owner has let go. Abandon and WaitForAbandoned join finished
 * workers under abandonedLock. JoinAbandoned takes the whole list, cuts live attempts short
 * through AbandonConnect and then joins every worker.
 */
#include "connectattempt.h"

#include "gnmiclient.h"
#include "siterecord.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The worker holds the only reference to an abandoned attempt, so that the record, its
// client and the client's connection go as soon as the worker returns. The list keeps only
// what it needs to cut a late worker short and to join it.
struct AbandonedAttempt
{
    std::weak_ptr<ConnectAttempt> attempt;
    std::thread worker;
};

std::mutex abandonedLock;
std::vector<AbandonedAttempt> abandoned;

} // namespace

ConnectAttempt::ConnectAttempt(std::unique_ptr<SiteRecord> siteRecord)
    : site(std::move(siteRecord))
    , client(site->Client)
{
}

ConnectAttempt::~ConnectAttempt()
{
    // site is null after TakeSite. Otherwise the record's Client is cleared here, before the
    // members are destroyed: client, which frees the connection object, goes first, then site.
    if (site)
        site->Client = nullptr;
}

SiteRecord *ConnectAttempt::TakeSite()
{
    std::lock_guard guard(lock);
    // client lets go without deleting, which leaves the record's Client as the only pointer to it.
    // The caller then owns both the record and the client.
    client.release();
    return site.release();
}

bool ConnectAttempt::isConnected() const
{
    std::lock_guard guard(lock);
    return Connected;
}

std::string ConnectAttempt::FailureText() const
{
    std::lock_guard guard(lock);
    return failureText;
}

bool ConnectAttempt::isCancelled() const
{
    std::lock_guard guard(lock);
    return cancelled;
}

void ConnectAttempt::Cancel()
{
    std::lock_guard guard(lock);
    cancelled = true;
    // The closer is dropped along with the flag, so the worker holds no dialog to close after a
    // cancel.
    closeDialog = nullptr;
}

std::chrono::milliseconds ConnectAttempt::TimeAllowed() const
{
    // With a client timeout of 10 seconds this gives 1000 + 10000 = 11000 ms. client is null after
    // TakeSite, and then only the pause counts.
    return PauseBeforeConnect + std::chrono::seconds(client ? client->timeoutSeconds : 0);
}

void ConnectAttempt::GiveUp()
{
    Cancel();
    // client is null after TakeSite, when there is no Connect to cut short.
    if (client)
        client->AbandonConnect();
}

void ConnectAttempt::SetDialog(std::function<void()> close)
{
    std::lock_guard guard(lock);
    closeDialog = std::move(close);
}

void ConnectAttempt::ClearDialog()
{
    std::lock_guard guard(lock);
    closeDialog = nullptr;
}

void ConnectAttempt::ConnectThreadProc(std::shared_ptr<ConnectAttempt> attempt)
{
    std::this_thread::sleep_for(PauseBeforeConnect);
    // A cancel during the pause skips Connect altogether.
    const bool connected = attempt->isCancelled() ? false : attempt->client->Connect();
    std::lock_guard guard(attempt->lock);
    attempt->Connected = connected;
    if (!connected)
        attempt->failureText = attempt->client->connectError;
    // The closer is called with lock held, so Cancel or ClearDialog on the UI thread cannot
    // withdraw it while it runs.
    if (!attempt->cancelled && attempt->closeDialog)
        attempt->closeDialog();
}

void ConnectAttempt::Abandon(std::shared_ptr<ConnectAttempt> attempt, std::thread worker)
{
    std::lock_guard guard(abandonedLock);
    // Workers that have finished since are joined here, so the list stays short.
    for (auto it = abandoned.begin(); it != abandoned.end();) {
        if (it->attempt.expired()) {
            it->worker.join();
            it = abandoned.erase(it);
        } else {
            ++it;
        }
    }
    abandoned.push_back({ attempt, std::move(worker) });
}

void ConnectAttempt::JoinAbandoned()
{
    std::vector<AbandonedAttempt> pending;
    {
        std::lock_guard guard(abandonedLock);
        pending.swap(abandoned);
    }
    for (AbandonedAttempt &entry : pending) {
        // A live attempt may have its worker still inside Connect, which AbandonConnect cuts short
        // so that the join below need not wait for Connect to end by itself.
        if (const std::shared_ptr<ConnectAttempt> attempt = entry.attempt.lock())
            attempt->client->AbandonConnect();
        entry.worker.join();
    }
}

bool ConnectAttempt::WaitForAbandoned(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard guard(abandonedLock);
            // An attempt outlives its worker only while someone else still holds it.
            const bool running = std::any_of(abandoned.begin(), abandoned.end(),
                [](const AbandonedAttempt &entry) { return !entry.attempt.expired(); });
            if (!running) {
                // Every attempt has expired, so the worker's reference is gone too, and each join
                // waits only for the thread's last steps.
                for (AbandonedAttempt &entry : abandoned)
                    entry.worker.join();
                abandoned.clear();
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
