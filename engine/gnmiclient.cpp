#include "gnmiclient.h"

#include <chrono>
#include <iterator>
#include <set>
#include <thread>

#include <grpc/support/time.h>

#include <google/protobuf/arena.h>

#include <grpcpp/impl/client_unary_call.h>

#include "pathtext.h"
#include "regularfile.h"
#include "subscribestream.h"
#include "textdump.h"
#include "updatetext.h"

namespace kestravo {

namespace {

// Far above any real key or certificate chain; a file the size of a disk would be read into
// memory whole.
constexpr std::size_t MaxPemFileBytes = std::size_t(16) << 20;

// Reads a whole PEM file; false with the reason when it cannot be used. Only a regular file
// is read (a named pipe would block the connect for ever, a device such as /dev/zero never
// ends), and an empty one is refused: gRPC takes empty root certificates to mean "trust the
// system's public authorities", which must never stand in for a CA file the operator named.
bool ReadPemFile(const char *what, const std::string &path, std::string &text, std::string &error)
{
    std::string reason;
    if (kestravo::platform::RegularFile::Read(path, MaxPemFileBytes, text, reason)) {
        if (!text.empty())
            return true;
        reason = "it is empty";
    }
    error = std::string("The ") + what + " " + path + " cannot be used: " + reason + ".";
    return false;
}

const char *StatusCodeName(grpc::StatusCode code)
{
    switch (code) {
    case grpc::StatusCode::OK:
        return "OK";
    case grpc::StatusCode::CANCELLED:
        return "CANCELLED";
    case grpc::StatusCode::UNKNOWN:
        return "UNKNOWN";
    case grpc::StatusCode::INVALID_ARGUMENT:
        return "INVALID_ARGUMENT";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return "DEADLINE_EXCEEDED";
    case grpc::StatusCode::NOT_FOUND:
        return "NOT_FOUND";
    case grpc::StatusCode::ALREADY_EXISTS:
        return "ALREADY_EXISTS";
    case grpc::StatusCode::PERMISSION_DENIED:
        return "PERMISSION_DENIED";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
        return "RESOURCE_EXHAUSTED";
    case grpc::StatusCode::FAILED_PRECONDITION:
        return "FAILED_PRECONDITION";
    case grpc::StatusCode::ABORTED:
        return "ABORTED";
    case grpc::StatusCode::OUT_OF_RANGE:
        return "OUT_OF_RANGE";
    case grpc::StatusCode::UNIMPLEMENTED:
        return "UNIMPLEMENTED";
    case grpc::StatusCode::INTERNAL:
        return "INTERNAL";
    case grpc::StatusCode::UNAVAILABLE:
        return "UNAVAILABLE";
    case grpc::StatusCode::DATA_LOSS:
        return "DATA_LOSS";
    case grpc::StatusCode::UNAUTHENTICATED:
        return "UNAUTHENTICATED";
    default:
        return "UNKNOWN";
    }
}

// Makes one unary call of the service and parses the answer here: the library would report
// an answer it cannot parse only as a call that returned no message, which tells the
// operator nothing. unparsableText is the failure text of such an answer.
template <typename Request, typename Response>
grpc::Status ParsedUnaryCall(const std::shared_ptr<grpc::Channel> &channel, const char *method,
    grpc::ClientContext &context, const Request &request, Response &response,
    const char *unparsableText)
{
    const grpc::internal::RpcMethod rpcMethod(
        method, grpc::internal::RpcMethod::NORMAL_RPC, channel);
    grpc::ByteBuffer answer;
    grpc::Status called
        = grpc::internal::BlockingUnaryCall(channel.get(), rpcMethod, &context, request, &answer);
    if (called.ok() && !grpc::SerializationTraits<Response>::Deserialize(&answer, &response).ok()) {
        return grpc::Status(grpc::StatusCode::INTERNAL, unparsableText);
    }
    return called;
}

} // namespace

std::string StatusErrorText(const grpc::Status &status)
{
    if (!status.error_message().empty()) {
        return status.error_message();
    }
    return StatusCodeName(status.error_code());
}

std::vector<std::string> ModelNames(const gnmi::CapabilityResponse &response)
{
    std::vector<std::string> names;
    names.reserve(response.supported_models_size());
    for (const gnmi::ModelData &model : response.supported_models()) {
        names.push_back(model.name());
    }
    return names;
}

int SelectEncoding(const gnmi::CapabilityResponse &response, std::vector<std::string> &names)
{
    static const std::set<std::string> knownEncodings
        = { "JSON", "BYTES", "PROTO", "ASCII", "JSON_IETF" };
    // An answer without a known encoding gets JSON, which is also what an unset encoding
    // field means on the wire; keeping -1 would ask the device again before every request.
    int chosen = gnmi::JSON;
    for (int number : response.supported_encodings()) {
        std::string name = gnmi::Encoding_Name(static_cast<gnmi::Encoding>(number));
        names.push_back(name);
        if (knownEncodings.count(name) != 0) {
            chosen = number;
        }
    }
    return chosen;
}

gNMIClient::gNMIClient(const std::string &hostText, int portNumber, int timeout,
    const std::string &user, const std::string &password, const std::string &caFile,
    const std::string &certFile, const std::string &keyFile)
    : port(portNumber)
    , timeoutSeconds(timeout > 20 ? timeout : 20)
    , host(hostText)
    , target(hostText + ":" + std::to_string(portNumber))
    , userName(user)
    , userPassword(password)
    , caPath(caFile)
    , certPath(certFile)
    , keyPath(keyFile)
{
}

gNMIClient::~gNMIClient()
{
    stream.reset();
    stub.reset();
    channel.reset();
}

bool gNMIClient::Connect()
{
    if (connectAbandoned) {
        return false;
    }
    connectError.clear();
    std::shared_ptr<grpc::ChannelCredentials> credentials;
    if (caPath.empty()) {
        credentials = grpc::InsecureChannelCredentials();
    } else {
        grpc::SslCredentialsOptions options;
        if (!ReadPemFile("CA file", caPath, options.pem_root_certs, connectError)) {
            return false;
        }
        if (!certPath.empty()
            && !ReadPemFile("certificate file", certPath, options.pem_cert_chain, connectError)) {
            return false;
        }
        if (!keyPath.empty()
            && !ReadPemFile("key file", keyPath, options.pem_private_key, connectError)) {
            return false;
        }
        credentials = grpc::SslCredentials(options);
    }

    // A full Get of a large device, or one response of its stream, runs to tens of MB: the
    // channel takes whatever the protocol library can parse, not gRPC's default of 4 MiB.
    // What the client sends stays under the default limit.
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(-1);
    channel = grpc::CreateCustomChannel(target, credentials, arguments);
    // Monotonic, taken once: the wait ends timeoutSeconds from now however long the
    // machine has been up.
    const gpr_timespec deadline = gpr_time_add(
        gpr_now(GPR_CLOCK_MONOTONIC), gpr_time_from_seconds(timeoutSeconds, GPR_TIMESPAN));

    // The waits run in short slices so that AbandonConnect is noticed promptly.
    const auto slice = [](gpr_timespec end) {
        const gpr_timespec soon = gpr_time_add(
            gpr_now(GPR_CLOCK_MONOTONIC), gpr_time_from_millis(100, GPR_TIMESPAN));
        return gpr_time_cmp(soon, end) < 0 ? soon : end;
    };
    channel->GetState(true);
    for (int paused = 0; paused < 1000 && !connectAbandoned; paused += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    grpc_connectivity_state state = channel->GetState(true);
    while (state != GRPC_CHANNEL_READY) {
        if (connectAbandoned) {
            return false;
        }
        if (!channel->WaitForStateChange(state, slice(deadline))
            && gpr_time_cmp(gpr_now(GPR_CLOCK_MONOTONIC), deadline) >= 0) {
            return false;
        }
        state = channel->GetState(true);
    }
    stub = gnmi::gNMI::NewStub(channel);
    return true;
}

void gNMIClient::AddCallMetadata(grpc::ClientContext &context) const
{
    if (!userName.empty()) {
        context.AddMetadata("username", userName);
    }
    if (!userPassword.empty()) {
        context.AddMetadata("password", userPassword);
    }
}

std::string gNMIClient::LastErrorText()
{
    std::lock_guard lock(callLock);
    return lastError;
}

std::string gNMIClient::StreamErrorText()
{
    std::lock_guard lock(callLock);
    return streamError;
}

void gNMIClient::ClearStreamError()
{
    std::lock_guard lock(callLock);
    streamError.clear();
}

bool gNMIClient::StreamWasCancelled()
{
    std::lock_guard lock(callLock);
    return streamCancelled;
}

grpc::Status gNMIClient::CapabilitiesCall(grpc::ClientContext &context, CapabilitiesResult &result)
{
    if (!stub) {
        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "Not connected");
    }
    gnmi::CapabilityRequest request;
    gnmi::CapabilityResponse response;
    grpc::Status status = ParsedUnaryCall(channel, "/gnmi.gNMI/Capabilities", context, request,
        response, UnparsableCapabilitiesAnswerText);
    if (!status.ok()) {
        return status;
    }
    result.models = ModelNames(response);
    encoding = SelectEncoding(response, result.encodings);
    result.gnmiVersion = response.gnmi_version();
    return status;
}

void gNMIClient::CapabilitiesInFront(grpc::ClientContext *&slot)
{
    grpc::ClientContext context;
    {
        std::lock_guard lock(callLock);
        slot = &context;
    }
    AddCallMetadata(context);
    CapabilitiesResult dropped;
    CapabilitiesCall(context, dropped);
    std::lock_guard lock(callLock);
    slot = nullptr;
}

grpc::Status gNMIClient::RunUnaryCall(
    bool capabilitiesFirst, const std::function<grpc::Status(grpc::ClientContext &)> &call)
{
    grpc::ClientContext context;
    // Registered before anything else, so that a cancel issued while the call is still
    // being prepared (even during the Capabilities call in front) is never lost.
    {
        std::lock_guard lock(callLock);
        activeContext = &context;
        activeCancelled = false;
    }
    if (capabilitiesFirst && encoding == -1) {
        CapabilitiesInFront(activeFrontContext);
    }
    AddCallMetadata(context);
    bool cancelled = false;
    {
        std::lock_guard lock(callLock);
        lastError.clear();
        cancelled = activeCancelled;
    }

    grpc::Status status = cancelled ? grpc::Status(grpc::StatusCode::CANCELLED, "Cancelled")
        : !stub ? grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "Not connected")
                : call(context);

    std::lock_guard lock(callLock);
    if (!status.ok()) {
        lastError = StatusErrorText(status);
    }
    // A call that overlapped ours may have registered itself since; leave it registered.
    if (activeContext == &context) {
        activeContext = nullptr;
    }
    return status;
}

CapabilitiesResult gNMIClient::Capabilities()
{
    CapabilitiesResult result;
    grpc::Status status = RunUnaryCall(
        false, [&](grpc::ClientContext &context) { return CapabilitiesCall(context, result); });
    if (!status.ok()) {
        return CapabilitiesResult();
    }
    return result;
}

std::vector<std::string> gNMIClient::Get(const std::string &type, const std::string &path, bool raw)
{
    gnmi::GetRequest request;
    gnmi::Path *requestPath = request.add_path();
    if (!path.empty()) {
        ParsePathString(*requestPath, path);
    }
    // Any other text, CONFIG included, keeps the default ALL.
    if (type == "STATE") {
        request.set_type(gnmi::GetRequest::STATE);
    } else if (type == "OPERATIONAL") {
        request.set_type(gnmi::GetRequest::OPERATIONAL);
    }

    // The answer of a large device holds a million small messages: an arena makes them in
    // large blocks and frees them at once, instead of one allocation and one free each.
    google::protobuf::ArenaOptions arenaOptions;
    arenaOptions.start_block_size = 64 * 1024;
    arenaOptions.max_block_size = 4 * 1024 * 1024;
    google::protobuf::Arena arena(arenaOptions);
    gnmi::GetResponse &response
        = *google::protobuf::Arena::CreateMessage<gnmi::GetResponse>(&arena);
    grpc::Status status = RunUnaryCall(true, [&](grpc::ClientContext &context) {
        // Read only now: the Capabilities call in front may just have chosen it. An
        // encoding still at -1 goes out as it is, and the device decides.
        request.set_encoding(static_cast<gnmi::Encoding>(encoding.load()));
        return ParsedUnaryCall(
            channel, "/gnmi.gNMI/Get", context, request, response, UnparsableGetAnswerText);
    });
    if (!status.ok()) {
        return {};
    }
    if (!raw) {
        return UpdateTexts(response);
    }
    std::string dump;
    if (!PrintTextDump(response, dump)) {
        std::lock_guard lock(callLock);
        lastError = "The answer could not be printed as text.";
        return {};
    }
    return { std::move(dump) };
}

bool gNMIClient::Set(
    const std::string &operation, const std::string &path, const std::string &value)
{
    // The callers give one JSON member; the device judges the object it makes.
    return SetJson(operation, path, "{" + value + "}");
}

bool gNMIClient::SetJson(
    const std::string &operation, const std::string &path, const std::string &json)
{
    gnmi::SetRequest request;
    if (operation == "DELETE") {
        gnmi::Path *deletePath = request.add_delete_();
        if (!path.empty()) {
            ParsePathString(*deletePath, path);
        }
    } else if (operation == "UPDATE" || operation == "REPLACE") {
        gnmi::Update *update = operation == "UPDATE" ? request.add_update() : request.add_replace();
        // Without a path text the update has no path at all, not an empty one.
        if (!path.empty()) {
            ParsePathString(*update->mutable_path(), path);
        }
        update->mutable_val()->set_json_ietf_val(json);
    } else {
        std::lock_guard lock(callLock);
        lastError = "Unknown Set operation \"" + operation + "\": use DELETE, UPDATE or REPLACE.";
        return false;
    }

    gnmi::SetResponse response;
    grpc::Status status = RunUnaryCall(true, [&](grpc::ClientContext &context) {
        return ParsedUnaryCall(
            channel, "/gnmi.gNMI/Set", context, request, response, UnparsableSetAnswerText);
    });
    return status.ok();
}

gnmi::SubscribeRequest gNMIClient::SubscriptionRequest(const std::string &listMode,
    const std::string &path, const std::string &subscriptionMode,
    uint32_t sampleIntervalSeconds) const
{
    gnmi::SubscribeRequest request;
    gnmi::SubscriptionList *list = request.mutable_subscribe();
    list->set_mode(listMode == "STREAM" ? gnmi::SubscriptionList::STREAM
            : listMode == "POLL"        ? gnmi::SubscriptionList::POLL
                                        : gnmi::SubscriptionList::ONCE);
    // -1 (no encoding negotiated) goes out as it is; proto3 enums are open.
    list->set_encoding(static_cast<gnmi::Encoding>(encoding.load()));
    gnmi::Subscription *subscription = list->add_subscription();
    gnmi::Path *subscriptionPath = subscription->mutable_path();
    if (!path.empty()) {
        ParsePathString(*subscriptionPath, path);
    }
    subscription->set_mode(subscriptionMode == "SAMPLE" ? gnmi::SAMPLE
            : subscriptionMode == "ON_CHANGE"           ? gnmi::ON_CHANGE
                                                        : gnmi::TARGET_DEFINED);
    subscription->set_sample_interval(
        static_cast<uint64_t>(sampleIntervalSeconds) * UINT64_C(1000000000));
    return request;
}

void gNMIClient::Subscribe(const std::string &listMode, const std::string &path,
    const std::string &subscriptionMode, uint32_t sampleIntervalSeconds,
    SubscribeResponseCallback responseCallback, SubscribeTextCallback textCallback,
    const std::string &outputPath)
{
    auto call = std::make_shared<SubscribeStream>();
    grpc::ClientContext &context = call->Context();
    // Registered before anything else: a CancelStream that comes while the stream is still
    // being prepared is remembered and ends it before it reaches the device.
    {
        std::lock_guard lock(callLock);
        streamContext = &context;
        streamCancelled = false;
    }
    if (encoding == -1) {
        CapabilitiesInFront(streamFrontContext);
    }
    AddCallMetadata(context);
    {
        std::lock_guard lock(callLock);
        streamError.clear();
    }
    const gnmi::SubscribeRequest request
        = SubscriptionRequest(listMode, path, subscriptionMode, sampleIntervalSeconds);
    streamActive = false;
    pollActive = false;

    bool cancelled = false;
    SubscribeStreamPointer previous;
    {
        std::lock_guard lock(callLock);
        cancelled = streamCancelled;
        if (!cancelled && stub) {
            call->Open(channel);
        }
        previous = std::move(stream);
        stream = call;
    }
    previous.reset(); // the previous stream has ended; its call is released here, unlocked

    if (!call->IsOpen()) {
        if (!cancelled) {
            std::lock_guard lock(callLock);
            streamError = "Not connected";
        }
    } else if (!call->Write(request, grpc::WriteOptions())) {
        // Nothing was delivered; the call is still released in order (cancel, then
        // finish), and its status says nothing the write failure does not.
        context.TryCancel();
        call->Finish();
        std::lock_guard lock(callLock);
        if (!streamCancelled) {
            streamError = "Failed to write subscribe request";
        }
    } else {
        const bool isPoll = listMode == "POLL";
        bool first = true;
        gnmi::SubscribeResponse response;
        std::string text;
        while (call->Read(&response)) {
            streamActive = true;
            if (isPoll) {
                pollActive = true;
            }
            if (textCallback) {
                text.clear();
                if (PrintTextDump(response, text)) {
                    textCallback(outputPath, text, first);
                }
            }
            if (responseCallback) {
                responseCallback(this, std::move(response), first);
            }
            first = false;
        }
        streamActive = false;
        pollActive = false;
        // After a response that could not be parsed the call is still open, and Finish
        // would wait for an end that the device may never send.
        const bool unparsable = call->ReadUnparsable();
        if (unparsable) {
            context.TryCancel();
        }
        grpc::Status status = call->Finish();
        if (unparsable || !status.ok()) {
            std::lock_guard lock(callLock);
            if (!streamCancelled) {
                streamError = unparsable ? UnreadableStreamAnswerText : StatusErrorText(status);
            }
        }
    }

    std::lock_guard lock(callLock);
    if (streamContext == &context) {
        streamContext = nullptr;
    }
}

void gNMIClient::CancelActiveCall()
{
    std::lock_guard lock(callLock);
    if (activeContext != nullptr) {
        activeContext->TryCancel();
        activeCancelled = true;
    }
    if (activeFrontContext != nullptr) {
        activeFrontContext->TryCancel();
    }
}

void gNMIClient::CancelStream()
{
    std::lock_guard lock(callLock);
    if (streamContext != nullptr) {
        streamContext->TryCancel();
        streamCancelled = true;
    }
    if (streamFrontContext != nullptr) {
        streamFrontContext->TryCancel();
    }
}

bool gNMIClient::WritePoll()
{
    SubscribeStreamPointer current;
    {
        std::lock_guard lock(callLock);
        current = stream;
    }
    if (!current) {
        return false;
    }
    gnmi::SubscribeRequest request;
    request.mutable_poll();
    return current->Write(request, grpc::WriteOptions());
}

} // namespace kestravo
