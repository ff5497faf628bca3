#include "uichannel.h"

namespace kestravo::platform {

std::shared_ptr<UiChannel> UiChannel::Create(QObject *receiver)
{
    std::shared_ptr<UiChannel> channel(new UiChannel(receiver));
    if (receiver) {
        // Runs on the receiver's thread while it is destroyed, so Post never hands a
        // dying object to invokeMethod.
        std::weak_ptr<UiChannel> weak = channel;
        QObject::connect(receiver, &QObject::destroyed, [weak] {
            if (std::shared_ptr<UiChannel> c = weak.lock())
                c->Close();
        });
    }
    return channel;
}

UiChannel::UiChannel(QObject *r)
    : receiver(r)
    , open(std::make_shared<bool>(r != nullptr))
{
}

UiChannel::~UiChannel() = default;

bool UiChannel::Post(std::function<void()> work)
{
    std::lock_guard guard(lock);
    if (!receiver || !*open)
        return false;
    std::shared_ptr<bool> stillOpen = open;
    // The flag is read on the receiver's thread, where Close also runs, so it needs no lock.
    return QMetaObject::invokeMethod(
        receiver,
        [stillOpen, work = std::move(work)] {
            if (*stillOpen)
                work();
        },
        Qt::QueuedConnection);
}

void UiChannel::Close()
{
    std::lock_guard guard(lock);
    if (open)
        *open = false;
    receiver = nullptr;
}

bool UiChannel::isOpen() const
{
    std::lock_guard guard(lock);
    return receiver && *open;
}

} // namespace kestravo::platform
