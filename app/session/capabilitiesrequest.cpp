/*
 * Runs one Capabilities call on a worker thread while the caller's RequestWait shows, and joins
 * that worker before returning. The worker and Run share a CapabilitiesState through a shared_ptr.
 * The worker stores the answer and the error there, sets done and notifies finished, and Run reads
 * them only after the join. A cancelled wait sets cancelled, which stops a worker that has not yet
 * begun the call from making it and from calling the closer.
 */
#include "capabilitiesrequest.h"

#include "gnmiclient.h"
#include "requestwait.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using kestravo::CapabilitiesResult;
using kestravo::gNMIClient;

namespace {

struct CapabilitiesState
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    // Atomic because Run sets it without taking lock while the worker reads it.
    std::atomic<bool> cancelled = false;
    CapabilitiesResult result;
    std::string error;
};

} // namespace

CapabilitiesRequest::Outcome CapabilitiesRequest::Run(
    gNMIClient *client, RequestWait &wait, CapabilitiesResult *result, std::string *error)
{
    auto state = std::make_shared<CapabilitiesState>();
    std::function<void()> closer = wait.WorkerCloser();
    std::thread worker([client, state, closer = std::move(closer)] {
        CapabilitiesResult answer;
        std::string failure;
        if (!state->cancelled) {
            answer = client->Capabilities();
            failure = client->LastErrorText();
        }
        {
            std::lock_guard guard(state->lock);
            state->result = std::move(answer);
            state->error = std::move(failure);
            state->done = true;
        }
        state->finished.notify_all();
        // After a cancel, WaitForClose has already returned, so there is no wait left to close.
        if (!state->cancelled)
            closer();
    });

    const bool closed = wait.WaitForClose();
    if (!closed) {
        state->cancelled = true;
        // A cancel that comes before the worker has registered its call finds nothing to
        // cancel, so it is repeated until the worker is out of the call.
        std::unique_lock guard(state->lock);
        while (!state->done) {
            guard.unlock();
            client->CancelActiveCall();
            guard.lock();
            state->finished.wait_for(
                guard, std::chrono::milliseconds(20), [&] { return state->done; });
        }
    }
    // The worker is joined in both outcomes. After a cancel, done is already true here, so the
    // join waits only for the worker's last steps.
    worker.join();
    if (!closed)
        return Outcome::Cancelled;
    *result = std::move(state->result);
    *error = std::move(state->error);
    return Outcome::Answered;
}
