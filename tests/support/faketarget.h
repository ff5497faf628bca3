#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "gnmi/gnmi.grpc.pb.h"

namespace kestravo::testsupport {

// How the target answers calls of one method.
struct CallScript
{
    // Returned instead of the answer when not OK.
    grpc::Status status = grpc::Status::OK;
    // Waited before answering; a cancelled call stops waiting at once.
    std::chrono::milliseconds delay { 0 };
    // Held until Release() or until the call is cancelled.
    bool hold = false;
};

// How the target answers a Subscribe call. After the subscription request it sends one
// set (responses, then a sync_response when syncResponse is set):
// - ONCE: the set, then it ends with endStatus;
// - POLL: the set, and another set for every poll request; it ends with endStatus after
//   pollLimit polls (never when 0), or when the client goes;
// - STREAM: the set, then streamResponse every interval (zero: as fast as it can) until
//   streamCount of them have gone (never when 0) or the client goes; then endStatus.
struct SubscribeScript
{
    std::vector<gnmi::SubscribeResponse> responses;
    bool syncResponse = true;
    gnmi::SubscribeResponse streamResponse;
    std::chrono::microseconds interval { 1000 };
    size_t streamCount = 0;
    size_t pollLimit = 0;
    grpc::Status endStatus = grpc::Status::OK;
    // Ends with endStatus right after reading the request, before any response.
    bool failBeforeFirst = false;
    // Reads the request and then sends nothing until the call is cancelled.
    bool neverAnswer = false;
    // Ends with endStatus before even reading the request.
    bool failBeforeRequest = false;
    // When set, every set is made at the moment it goes out, in place of responses (a
    // target whose values change between polls).
    std::function<std::vector<gnmi::SubscribeResponse>()> makeSet;
    // When set, every stream response is made at the moment it is due, in place of
    // streamResponse; nothing goes out for an interval in which it gives nothing.
    std::function<std::optional<gnmi::SubscribeResponse>()> makeStreamResponse;
};

// One call as the target saw it.
struct RecordedCall
{
    std::string method; // "Capabilities", "Get", "Set", "Subscribe"
    std::multimap<std::string, std::string> metadata; // the client's own entries only
    std::vector<std::string> requests; // serialized, in arrival order
    bool clientCertificate = false; // the peer showed a certificate
    bool cancelled = false; // the call ended cancelled
    size_t responses = 0; // stream responses sent

    template <typename T> T Request(size_t index = 0) const
    {
        T message;
        if (index < requests.size()) {
            message.ParseFromString(requests[index]);
        }
        return message;
    }
    bool HasMetadata(const std::string &key) const { return metadata.count(key) != 0; }
    std::string Metadata(const std::string &key) const
    {
        auto found = metadata.find(key);
        return found == metadata.end() ? std::string() : found->second;
    }
};

// TLS settings of the target; empty certificate means plaintext.
struct TargetTls
{
    std::string certificate;
    std::string key;
    // CA that client certificates must chain to; with requireClientCertificate the
    // handshake fails without one.
    std::string clientCa;
    bool requireClientCertificate = false;
};

struct RecordedCall;

// Answers made from each request, for a target that serves data of its own rather than
// stored answers. A function that holds no target leaves its method to the stored answer.
struct TargetResponder
{
    // Runs first for every call; a status that is not OK ends the call with it (a
    // refused login).
    std::function<grpc::Status(const RecordedCall &call)> admit;
    std::function<grpc::Status(const gnmi::GetRequest &request, gnmi::GetResponse *response)> get;
    std::function<grpc::Status(const gnmi::SetRequest &request, gnmi::SetResponse *response)> set;
    // The script of a subscription, made once its request has been read.
    std::function<SubscribeScript(const gnmi::SubscribeRequest &request)> subscribe;
};

// An in-process gNMI target on a real gRPC server, by default at 127.0.0.1 with an
// OS-chosen port. Each method answers from a script that a test sets before or during the
// call; every call is recorded with its metadata and requests.
class FakeTarget final : public gnmi::gNMI::Service
{
public:
    // address is host:port to listen on; port 0 lets the OS choose.
    explicit FakeTarget(
        const TargetTls &tls = TargetTls(), const std::string &address = "127.0.0.1:0");
    ~FakeTarget() override;
    FakeTarget(const FakeTarget &) = delete;
    FakeTarget &operator=(const FakeTarget &) = delete;

    int Port() const { return port; }
    bool IsRunning() const { return server != nullptr; }

    void SetScript(const std::string &method, const CallScript &script);
    void SetCapabilities(const gnmi::CapabilityResponse &response);
    // The answers of Get and Set while their scripts are OK.
    void SetGetResponse(const gnmi::GetResponse &response);
    void SetSetResponse(const gnmi::SetResponse &response);
    void SetSubscribe(const SubscribeScript &script);
    void SetResponder(const TargetResponder &responder);

    // Ends every hold, now and for calls still to come, until the next SetScript.
    void Release();
    // Waits until at least count calls have arrived (all methods).
    bool WaitForCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until at least count calls are being held.
    bool WaitForHeld(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until call index has ended (answered, failed or cancelled).
    bool WaitForEnded(size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until call index has brought at least count requests (a stream's poll requests
    // come after its subscription request).
    bool WaitForRequests(
        size_t index, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until call index has sent at least count responses.
    bool WaitForResponses(
        size_t index, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<RecordedCall> Calls() const;
    std::vector<RecordedCall> Calls(const std::string &method) const;

    grpc::Status Capabilities(grpc::ServerContext *context, const gnmi::CapabilityRequest *request,
        gnmi::CapabilityResponse *response) override;
    grpc::Status Get(grpc::ServerContext *context, const gnmi::GetRequest *request,
        gnmi::GetResponse *response) override;
    grpc::Status Set(grpc::ServerContext *context, const gnmi::SetRequest *request,
        gnmi::SetResponse *response) override;
    grpc::Status Subscribe(grpc::ServerContext *context,
        grpc::ServerReaderWriter<gnmi::SubscribeResponse, gnmi::SubscribeRequest> *stream) override;

private:
    // Records a call on arrival and returns its index.
    size_t Record(grpc::ServerContext *context, const std::string &method,
        const google::protobuf::Message *request);
    void RecordRequest(size_t index, const google::protobuf::Message &request);
    // Applies the method's delay and hold. False when the call was cancelled meanwhile.
    bool Wait(grpc::ServerContext *context, const CallScript &script);
    // Marks the call ended; returns status unchanged.
    grpc::Status End(size_t index, grpc::ServerContext *context, const grpc::Status &status);
    CallScript Script(const std::string &method) const;
    bool SendSet(size_t index, const SubscribeScript &script,
        grpc::ServerReaderWriter<gnmi::SubscribeResponse, gnmi::SubscribeRequest> *stream);
    bool Send(size_t index, const gnmi::SubscribeResponse &response,
        grpc::ServerReaderWriter<gnmi::SubscribeResponse, gnmi::SubscribeRequest> *stream);
    // Runs the common course of a unary call: record, wait, then status or answer. The
    // answer is the stored one as it was when the call arrived.
    // With a responder's function for the method, that function makes the answer instead.
    template <typename Request, typename Response>
    grpc::Status Unary(grpc::ServerContext *context, const std::string &method,
        const Request *request, Response *response, const Response &stored,
        std::function<grpc::Status(const Request &, Response *)> TargetResponder::*made = nullptr)
    {
        Response answer;
        TargetResponder answering;
        {
            std::lock_guard guard(lock);
            answer = stored;
            answering = responder;
        }
        size_t index = Record(context, method, request);
        CallScript script = Script(method);
        if (!Wait(context, script)) {
            return End(index, context, grpc::Status(grpc::StatusCode::CANCELLED, "Cancelled"));
        }
        if (!script.status.ok()) {
            return End(index, context, script.status);
        }
        if (grpc::Status admitted = Admit(index, answering); !admitted.ok()) {
            return End(index, context, admitted);
        }
        if (made != nullptr && answering.*made) {
            return End(index, context, (answering.*made)(*request, response));
        }
        *response = answer;
        return End(index, context, grpc::Status::OK);
    }
    // The responder's admission of call index; OK without one.
    grpc::Status Admit(size_t index, const TargetResponder &answering) const;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, CallScript> scripts;
    std::vector<RecordedCall> calls;
    std::vector<bool> ended;
    gnmi::CapabilityResponse capabilities;
    gnmi::GetResponse getAnswer;
    gnmi::SetResponse setAnswer;
    SubscribeScript subscribeScript;
    TargetResponder responder;
    size_t holding = 0;
    bool released = false;
    std::atomic<bool> stopping = false;
    std::unique_ptr<grpc::Server> server;
    int port = 0;
};

// The text of a target address for a client: host:port.
std::string TargetAddress(const FakeTarget &target);

} // namespace kestravo::testsupport
