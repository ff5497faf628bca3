#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace kestravo::platform {

// Hands work from any thread to the UI thread, in place of posting a message to a
// window. The window makes the channel and gives worker threads a shared_ptr copy;
// `Post` queues the call on the receiver's thread. Once the window closes the channel
// (or the receiver is destroyed), posts are dropped: a worker that finishes late can
// never reach a window that is gone.
//
//     auto channel = UiChannel::Create(this);     // in the window
//     std::thread([channel] { ...; channel->Post([] { /* UI thread */ }); });
//     channel->Close();                             // in closeEvent / the destructor
class UiChannel
{
public:
    static std::shared_ptr<UiChannel> Create(QObject *receiver);
    ~UiChannel();
    UiChannel(const UiChannel &) = delete;
    UiChannel &operator=(const UiChannel &) = delete;

    // Queues `work` to run on the receiver's thread. False when the channel is closed
    // (the work is dropped). Safe from any thread.
    bool Post(std::function<void()> work);
    // Drops this and every later post, and any queued work that has not run yet.
    // Call on the UI thread before the receiver goes away.
    void Close();
    bool isOpen() const;

private:
    explicit UiChannel(QObject *receiver);

    mutable std::mutex lock;
    QObject *receiver = nullptr;
    // Tells queued calls whether the channel was closed after they were posted.
    std::shared_ptr<bool> open;
};

} // namespace kestravo::platform
