#pragma once

#include <QString>

namespace kestravo::platform {

// The other side of WindowBeacon: finds a window of this user by its exact caption and
// asks it to show itself normally and come to the front.
class WindowFinder
{
public:
    // True when a window with this caption answered the request; false when none
    // exists (or it did not answer within `timeoutMs`).
    static bool BringToFront(const QString &caption, int timeoutMs = 2000);
};

} // namespace kestravo::platform
