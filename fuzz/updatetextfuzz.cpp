// Update texts of a Get answer: any answer gives one text per update, and the one-buffer
// text is the same as the one put together from its parts.
#include "fuzzvalues.h"
#include "updatetext.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    gnmi::GetResponse response;
    int updates = 0;
    for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        gnmi::Notification *notification = response.add_notification();
        notification->set_timestamp(input.ConsumeIntegral<int64_t>());
        if (input.ConsumeBool())
            FuzzPath(input, *notification->mutable_prefix());
        for (int u = input.ConsumeIntegralInRange(0, 8); u > 0; --u, ++updates)
            FuzzUpdate(input, *notification->add_update());
        if (input.ConsumeIntegralInRange(0, 7) == 0)
            FuzzPath(input, *notification->add_delete_());
    }

    const std::vector<std::string> texts = kestravo::UpdateTexts(response);
    if (texts.size() != size_t(updates))
        std::abort();
    size_t next = 0;
    for (const gnmi::Notification &notification : response.notification()) {
        for (const gnmi::Update &update : notification.update()) {
            const std::string composed = kestravo::ComposeUpdateText(
                kestravo::UpdatePathText(update), kestravo::UpdateValueText(update));
            if (kestravo::UpdateText(update) != composed || texts[next++] != composed)
                std::abort();
        }
    }
    return 0;
}
