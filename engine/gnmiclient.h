#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "gnmi/gnmi.grpc.pb.h"

namespace kestravo {

class gNMIClient;

// What a device answered to Capabilities, as names in the device's order.
struct CapabilitiesResult
{
    std::vector<std::string> encodings; // empty text for a number outside gnmi::Encoding
    std::vector<std::string> models;
    std::string gnmiVersion;
};

// Called on the stream thread for every response: the client it came from, the response
// and whether it is the first response of its stream.
using SubscribeResponseCallback
    = std::function<void(gNMIClient *client, gnmi::SubscribeResponse response, bool first)>;
// Called on the stream thread for every response: the output path as given to Subscribe,
// the response in protobuf text format and the first-response flag.
using SubscribeTextCallback
    = std::function<void(const std::string &outputPath, const std::string &text, bool first)>;

// The stream of one Subscribe call. Owns the call's context; Write fails cleanly once the
// stream is ending or has ended.
using SubscribeStreamPointer = std::shared_ptr<
    grpc::ClientReaderWriterInterface<gnmi::SubscribeRequest, gnmi::SubscribeResponse>>;

// The failure texts of an answer that is not a valid message (invalid UTF-8 in a string
// field, for example): of a Capabilities, Get or Set call, and of a response that ends a
// stream.
inline constexpr const char *UnparsableCapabilitiesAnswerText
    = "The device's answer could not be parsed: it is not a valid CapabilityResponse.";
inline constexpr const char *UnparsableGetAnswerText
    = "The device's answer could not be parsed: it is not a valid GetResponse.";
inline constexpr const char *UnparsableSetAnswerText
    = "The device's answer could not be parsed: it is not a valid SetResponse.";
inline constexpr const char *UnreadableStreamAnswerText
    = "The device's answer could not be read: it is not a valid SubscribeResponse.";

// The names of the device's models, in the answer's order, empty names included.
std::vector<std::string> ModelNames(const gnmi::CapabilityResponse &response);
// Fills names with one entry per supported encoding (empty for unknown numbers) and
// returns the number of the last known encoding of the list; JSON (0) when there is none.
int SelectEncoding(const gnmi::CapabilityResponse &response, std::vector<std::string> &names);

// One device session: the channel, the stub and the subscription stream of one login, the
// negotiated encoding and the last failure text. Used from several threads: a worker for
// Connect, Get and Set, the UI thread, and the stream thread running Subscribe.
class gNMIClient
{
public:
    // Copies the settings; opens, resolves and sends nothing. A timeout below 20 s gives 20.
    gNMIClient(const std::string &hostText, int portNumber, int timeout, const std::string &user,
        const std::string &password, const std::string &caFile, const std::string &certFile,
        const std::string &keyFile);
    ~gNMIClient();
    gNMIClient(const gNMIClient &) = delete;
    gNMIClient &operator=(const gNMIClient &) = delete;

    // Builds the channel and waits, at most timeoutSeconds, until it is ready. A TLS file that
    // cannot be used fails it at once, with the reason in connectError.
    bool Connect();

    CapabilitiesResult Capabilities();
    std::vector<std::string> Get(const std::string &type, const std::string &path, bool raw);
    // value is one JSON member ("name":value), sent as the object that holds it alone.
    bool Set(const std::string &operation, const std::string &path, const std::string &value);
    // The same with json sent as it stands: a leaf's own value replaces just that leaf, where
    // a one-member object would replace the whole container with that one member.
    bool SetJson(const std::string &operation, const std::string &path, const std::string &json);
    // Blocks on the calling (stream) thread until the stream has ended.
    void Subscribe(const std::string &listMode, const std::string &path,
        const std::string &subscriptionMode, uint32_t sampleIntervalSeconds,
        SubscribeResponseCallback responseCallback, SubscribeTextCallback textCallback,
        const std::string &outputPath);

    // Both may be called from any thread at any time.
    void CancelActiveCall();
    void CancelStream();

    // A copy of lastError taken under callLock: the outcome of the latest Capabilities, Get
    // or Set.
    std::string LastErrorText();
    // A copy of streamError taken under callLock: the outcome of the latest Subscribe.
    std::string StreamErrorText();
    // Empties streamError, for a caller about to start a subscription and wait for its
    // outcome.
    void ClearStreamError();
    // Whether the latest Subscribe was ended through CancelStream rather than by the device,
    // the connection or an unreadable answer. Read it after that Subscribe has returned.
    bool StreamWasCancelled();
    // Writes an empty poll request on the current stream; false when there is no stream or
    // it is ending or has ended.
    bool WritePoll();

    // Written by Capabilities on whichever thread runs it, read by every request.
    std::atomic<int32_t> encoding = -1;
    int32_t port = 0;
    int32_t timeoutSeconds = 20;
    std::atomic<bool> pollActive = false;
    std::atomic<bool> streamActive = false;
    // The failure texts, each written only by its own kind of call, so that a stream
    // starting or ending beside a Capabilities, Get or Set of the same client never clears
    // or overwrites the text that call reports, nor the reverse. lastError: the latest
    // Capabilities, Get or Set; streamError: the latest Subscribe. Empty after success.
    std::string lastError;
    std::string streamError;
    // Why the latest Connect failed before it built a channel (a TLS file that cannot be
    // used); empty otherwise. Written by Connect alone, read once it has returned.
    std::string connectError;
    std::string host;
    std::string target;
    std::string userName;
    std::string userPassword;
    std::string caPath;
    std::string certPath;
    std::string keyPath;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<gnmi::gNMI::Stub> stub;
    SubscribeStreamPointer stream;
    grpc::ClientContext *activeContext = nullptr;
    grpc::ClientContext *streamContext = nullptr;
    bool streamCancelled = false;
    std::mutex callLock;

    // Makes a Connect in progress, or one still to come, return false within a fraction of
    // a second: for an attempt that nobody waits for any more, so that its thread can be
    // joined before the program ends. Safe from any thread.
    void AbandonConnect() { connectAbandoned = true; }
    std::atomic<bool> connectAbandoned = false;

private:
    // The common frame of Capabilities, Get and Set around one unary call. call runs after
    // the Capabilities call in front (when capabilitiesFirst and no encoding is chosen yet)
    // and after the metadata, so it may read encoding to build its request. A failure text
    // goes into lastError.
    grpc::Status RunUnaryCall(
        bool capabilitiesFirst, const std::function<grpc::Status(grpc::ClientContext &)> &call);
    // Capabilities as a call of its own in front of a main call; its context is registered
    // in the given slot so that the main call's cancel reaches it too. Its outcome is only
    // the encoding: the main call reports its own.
    void CapabilitiesInFront(grpc::ClientContext *&slot);
    // The Capabilities exchange itself on a prepared context; sets encoding on success.
    grpc::Status CapabilitiesCall(grpc::ClientContext &context, CapabilitiesResult &result);
    void AddCallMetadata(grpc::ClientContext &context) const;
    gnmi::SubscribeRequest SubscriptionRequest(const std::string &listMode, const std::string &path,
        const std::string &subscriptionMode, uint32_t sampleIntervalSeconds) const;

    // Contexts of a Capabilities call running in front of the active call or the stream.
    grpc::ClientContext *activeFrontContext = nullptr;
    grpc::ClientContext *streamFrontContext = nullptr;
    bool activeCancelled = false;
};

// The failure text of a status: its message, or the code's name when the message is empty.
std::string StatusErrorText(const grpc::Status &status);

} // namespace kestravo
