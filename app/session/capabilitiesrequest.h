#pragma once

#include <string>

class RequestWait;

namespace kestravo {
class gNMIClient;
struct CapabilitiesResult;
} // namespace kestravo

// Runs gNMIClient::Capabilities on a worker thread while a wait shows (the Wait dialog), so
// that a device that never answers cannot freeze the window. The worker has always ended when
// Run returns.
class CapabilitiesRequest
{
public:
    enum class Outcome { Answered, Cancelled };

    // On Answered, result holds the answer and error the client's failure text (empty when
    // the call succeeded). On Cancelled both are left as they were.
    static Outcome Run(kestravo::gNMIClient *client, RequestWait &wait,
        kestravo::CapabilitiesResult *result, std::string *error);
};
