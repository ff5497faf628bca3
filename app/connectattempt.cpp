/*
 * Runs a connection on a worker thread and lets the UI give up on it. A ConnectAttempt owns the
 * site record and its client until TakeSite hands them on; its flags and dialog-close callback sit
 * behind its own lock, shared with the worker. An attempt given up while its worker runs is parked
 * with its thread in a process-wide list, which Abandon prunes, JoinAbandoned cuts short and
 * joins, and WaitForAbandoned waits on with a timeout.
 */
#include "connectattempt.h"

#include "gnmiclient.h"
#include "siterecord.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

struct AbandonedAttempt
{
    std::shared_ptr<ConnectAttempt> attempt;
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
    // The record no longer points at the client, which the attempt's client member owns.
    if (site)
        site->Client = nullptr;
}

SiteRecord *ConnectAttempt::TakeSite()
{
    std::lock_guard guard(lock);
    // Both releases happen under the lock; from here the caller owns the record and, through it,
    // the client.
    client.release();
    return site.release();
}

bool ConnectAttempt::isConnected() const
{
    std::lock_guard guard(lock);
    return Connected;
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
    // After Cancel the worker never calls the dialog's close function.
    closeDialog = nullptr;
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
    // A one-second pause before connecting; a Cancel during it skips Connect altogether.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const bool connected = attempt->isCancelled() ? false : attempt->client->Connect();
    std::lock_guard guard(attempt->lock);
    attempt->Connected = connected;
    // Called under the lock, so Cancel or ClearDialog cannot clear closeDialog while it runs.
    if (!attempt->cancelled && attempt->closeDialog)
        attempt->closeDialog();
}

void ConnectAttempt::Abandon(std::shared_ptr<ConnectAttempt> attempt, std::thread worker)
{
    std::lock_guard guard(abandonedLock);
    // Attempts whose worker has finished since are joined here, so the list stays short.
    for (auto it = abandoned.begin(); it != abandoned.end();) {
        // A count of 1 means only this list still holds the attempt.
        if (it->attempt.use_count() == 1) {
            it->worker.join();
            it = abandoned.erase(it);
        } else {
            ++it;
        }
    }
    abandoned.push_back({ std::move(attempt), std::move(worker) });
}

void ConnectAttempt::JoinAbandoned()
{
    std::vector<AbandonedAttempt> pending;
    {
        std::lock_guard guard(abandonedLock);
        // Swapped out so the joins below run without holding abandonedLock.
        pending.swap(abandoned);
    }
    for (AbandonedAttempt &entry : pending) {
        // Called before each join, while the worker may still be inside Connect.
        entry.attempt->client->AbandonConnect();
        entry.worker.join();
    }
}

bool ConnectAttempt::WaitForAbandoned(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard guard(abandonedLock);
            // Only the list still holds an attempt whose worker has returned.
            const bool running = std::any_of(abandoned.begin(), abandoned.end(),
                [](const AbandonedAttempt &entry) { return entry.attempt.use_count() > 1; });
            if (!running) {
                for (AbandonedAttempt &entry : abandoned)
                    entry.worker.join();
                abandoned.clear();
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // Polls every 10 ms; on timeout every entry stays in the list, unjoined.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
