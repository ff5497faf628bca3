#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <functional>

struct SiteRecord;

namespace kestravo {
class gNMIClient;
}

// The state of one connection attempt, shared by the Connect dialog and its worker thread
// (the last owner frees it). The session record owns its client until a session tab takes
// both over.
class ConnectAttempt
{
public:
    explicit ConnectAttempt(std::unique_ptr<SiteRecord> site);
    ~ConnectAttempt();
    ConnectAttempt(const ConnectAttempt &) = delete;
    ConnectAttempt &operator=(const ConnectAttempt &) = delete;

    SiteRecord *Site() const { return site.get(); }
    // Hands the record, with its client, to the caller.
    SiteRecord *TakeSite();

    bool isConnected() const;
    bool isCancelled() const;
    // Why the client's Connect failed before it tried the device (a TLS file that cannot be
    // used); empty otherwise, and while the worker is still connecting.
    std::string FailureText() const;

    // The worker's part: waits a second, connects, stores the result and, unless the
    // attempt was cancelled, ends the dialog through closer.
    static void ConnectThreadProc(std::shared_ptr<ConnectAttempt> attempt);
    static constexpr std::chrono::milliseconds PauseBeforeConnect { 1000 };
    // The whole attempt's time from the worker's start: its pause and the client's timeout.
    std::chrono::milliseconds TimeAllowed() const;
    // Gives the attempt up, as a cancel does, and cuts its Connect short.
    void GiveUp();

    // Called by the dialog: marks the attempt cancelled (the worker then touches no window)
    // and withdraws the dialog it would close.
    void Cancel();
    void SetDialog(std::function<void()> closeDialog);
    void ClearDialog();

    // An attempt that its dialog left behind while the worker is still inside Connect. The
    // attempt, with its record, client and connection, is freed as soon as the worker returns
    // and its other owners have let go; only the worker's thread waits to be joined, here at
    // the next Abandon or by JoinAbandoned, which cuts late workers short, before the program
    // ends.
    static void Abandon(std::shared_ptr<ConnectAttempt> attempt, std::thread worker);
    static void JoinAbandoned();
    // Waits, at most timeout, until the workers of abandoned attempts have returned by
    // themselves (nothing is cut short), and joins them; false when some are still running.
    static bool WaitForAbandoned(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<SiteRecord> site;
    std::unique_ptr<kestravo::gNMIClient> client;
    bool Connected = false;
    bool cancelled = false;
    std::string failureText;
    std::function<void()> closeDialog;
    mutable std::mutex lock;
};
