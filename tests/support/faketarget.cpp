/*
 * Runs an in-process gNMI service on a real gRPC server and answers each call from per-method
 * scripts, stored answers or an optional responder, all of which tests may change at any time.
 * Every handler records its call first (method, client metadata, serialized requests, whether a
 * client certificate was shown). It then waits out the method's delay and hold, and finishes
 * through End, which marks the call ended. All shared state sits under one mutex, and each change
 * is followed by notify_all on the single condition variable, which both the WaitFor methods and
 * the waits inside handlers use. The destructor sets stopping and released before shutting the
 * server down.
 */
#include "faketarget.h"

#include <stdexcept>
#include <thread>

namespace kestravo::testsupport {

namespace {

// Entries gRPC adds on its own; everything else came from the client.
bool IsTransportMetadata(const std::string &key)
{
    // rfind at position 0 is a prefix test, so "grpc-accept-encoding" matches while "x-grpc-token"
    // does not; the other keys must match exactly.
    return key.rfind("grpc-", 0) == 0 || key == "user-agent" || key == ":authority" || key == "te"
        || key == "content-type";
}

} // namespace

FakeTarget::FakeTarget(const TargetTls &tls, const std::string &address)
{
    std::shared_ptr<grpc::ServerCredentials> credentials;
    // An empty certificate selects plaintext, and key and clientCa are then ignored.
    if (tls.certificate.empty()) {
        credentials = grpc::InsecureServerCredentials();
    } else {
        // Example: with clientCa set and requireClientCertificate false, a client without a
        // certificate still connects, but a certificate it does show must verify against clientCa.
        grpc::SslServerCredentialsOptions options(tls.requireClientCertificate
                ? GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY
                : (tls.clientCa.empty() ? GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE
                                        : GRPC_SSL_REQUEST_CLIENT_CERTIFICATE_AND_VERIFY));
        options.pem_root_certs = tls.clientCa;
        options.pem_key_cert_pairs.push_back({ tls.key, tls.certificate });
        credentials = grpc::SslServerCredentials(options);
    }
    grpc::ServerBuilder builder;
    // port receives the bound port, which is the OS-chosen one when the address ends in ":0".
    builder.AddListeningPort(address, credentials, &port);
    builder.RegisterService(this);
    server = builder.BuildAndStart();
    // A failed bind leaves port at 0 or server null, so the constructor throws rather than leaving
    // a target that accepts nothing.
    if (!server || port == 0) {
        throw std::runtime_error("fake target did not start");
    }
}

FakeTarget::~FakeTarget()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
        // Both flags are set under the lock before the notify so no waiter can check its predicate
        // between the change and the wake-up; released lets held calls go, stopping ends delays
        // and streams.
        released = true;
    }
    changed.notify_all();
    // Calls still running (a held call, an open stream) are cancelled rather than awaited.
    server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(100));
    // Once Wait returns no handler is running, so the members they use are still alive while the
    // destructor body runs.
    server->Wait();
}

void FakeTarget::SetScript(const std::string &method, const CallScript &script)
{
    std::lock_guard guard(lock);
    // Replaces any earlier script for that method; the key is the method name as handlers pass it,
    // such as "Get" or "Subscribe".
    scripts[method] = script;
    // Clearing released re-arms holds: calls arriving after this SetScript hold again even after
    // an earlier Release.
    released = false;
}

void FakeTarget::SetCapabilities(const gnmi::CapabilityResponse &response)
{
    std::lock_guard guard(lock);
    // Unary copies the stored answer when a call arrives, so a change here affects only later
    // calls.
    capabilities = response;
}

void FakeTarget::SetGetResponse(const gnmi::GetResponse &response)
{
    std::lock_guard guard(lock);
    getAnswer = response;
}

void FakeTarget::SetSetResponse(const gnmi::SetResponse &response)
{
    std::lock_guard guard(lock);
    setAnswer = response;
}

void FakeTarget::SetSubscribe(const SubscribeScript &script)
{
    std::lock_guard guard(lock);
    subscribeScript = script;
}

void FakeTarget::SetResponder(const TargetResponder &answering)
{
    std::lock_guard guard(lock);
    responder = answering;
}

grpc::Status FakeTarget::Admit(size_t index, const TargetResponder &answering) const
{
    if (!answering.admit) {
        return grpc::Status::OK;
    }
    RecordedCall call;
    {
        std::lock_guard guard(lock);
        // The call is copied under the lock and admit runs unlocked, so it may call back into the
        // target, such as Calls(), without deadlocking on the non-recursive mutex.
        call = calls[index];
    }
    return answering.admit(call);
}

void FakeTarget::Release()
{
    {
        std::lock_guard guard(lock);
        // released stays true until the next SetScript, so holds of later calls also pass straight
        // through.
        released = true;
    }
    changed.notify_all();
}

bool FakeTarget::WaitForCalls(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    // wait_for with a predicate returns the predicate's last value: true once reached, false on
    // timeout. Ended calls still count.
    return changed.wait_for(guard, timeout, [&] { return calls.size() >= count; });
}

bool FakeTarget::WaitForHeld(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    // holding drops again as held calls are released or cancelled, so this checks calls parked
    // right now.
    return changed.wait_for(guard, timeout, [&] { return holding >= count; });
}

bool FakeTarget::WaitForEnded(size_t index, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    // An index whose call has not arrived yet keeps the wait going instead of failing.
    return changed.wait_for(guard, timeout, [&] { return index < ended.size() && ended[index]; });
}

bool FakeTarget::WaitForRequests(size_t index, size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    return changed.wait_for(guard, timeout,
        [&] { return index < calls.size() && calls[index].requests.size() >= count; });
}

bool FakeTarget::WaitForResponses(size_t index, size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    return changed.wait_for(
        guard, timeout, [&] { return index < calls.size() && calls[index].responses >= count; });
}

std::vector<RecordedCall> FakeTarget::Calls() const
{
    std::lock_guard guard(lock);
    // Returns a copy, a snapshot that later calls do not change.
    return calls;
}

std::vector<RecordedCall> FakeTarget::Calls(const std::string &method) const
{
    std::lock_guard guard(lock);
    std::vector<RecordedCall> matching;
    for (const RecordedCall &call : calls) {
        if (call.method == method) {
            matching.push_back(call);
        }
    }
    return matching;
}

size_t FakeTarget::Record(grpc::ServerContext *context, const std::string &method,
    const google::protobuf::Message *request)
{
    RecordedCall call;
    call.method = method;
    // Keys and values are gRPC string_refs and are copied into owned strings.
    for (const auto &[key, value] : context->client_metadata()) {
        std::string name(key.data(), key.size());
        if (!IsTransportMetadata(name)) {
            call.metadata.emplace(name, std::string(value.data(), value.size()));
        }
    }
    std::shared_ptr<const grpc::AuthContext> auth = context->auth_context();
    // Plaintext calls carry no PEM peer certificate property, so this is false for them.
    call.clientCertificate
        = auth && !auth->FindPropertyValues(GRPC_X509_PEM_CERT_PROPERTY_NAME).empty();
    // Subscribe passes null, and its requests are added by RecordRequest as they are read.
    if (request != nullptr) {
        call.requests.push_back(request->SerializeAsString());
    }
    size_t index = 0;
    {
        std::lock_guard guard(lock);
        // The index is taken and both vectors grow in one locked section, so concurrent calls get
        // distinct indexes valid in both calls and ended.
        index = calls.size();
        calls.push_back(std::move(call));
        ended.push_back(false);
    }
    changed.notify_all();
    return index;
}

void FakeTarget::RecordRequest(size_t index, const google::protobuf::Message &request)
{
    {
        std::lock_guard guard(lock);
        // index comes from Record and the vectors only grow, so it stays in range.
        calls[index].requests.push_back(request.SerializeAsString());
    }
    changed.notify_all();
}

bool FakeTarget::Wait(grpc::ServerContext *context, const CallScript &script)
{
    // The server context offers no wake-up on cancel, so waits poll it briefly.
    constexpr auto tick = std::chrono::milliseconds(2);
    std::unique_lock guard(lock);
    const auto until = std::chrono::steady_clock::now() + script.delay;
    // The delay is polled in slices of at most tick. Example: a 5 ms delay waits 2, 2, then 1 ms,
    // checking for cancel or stopping before each slice.
    while (std::chrono::steady_clock::now() < until) {
        if (context->IsCancelled() || stopping) {
            return false;
        }
        // An early notify only re-runs the loop, which rechecks the clock, so wake-ups from other
        // calls do no harm.
        changed.wait_for(guard,
            std::min<std::chrono::steady_clock::duration>(
                tick, until - std::chrono::steady_clock::now()));
    }
    if (script.hold) {
        // The notify lets WaitForHeld see this call parked.
        ++holding;
        changed.notify_all();
        // stopping is not checked here because the destructor sets released as well.
        while (!released && !context->IsCancelled()) {
            changed.wait_for(guard, tick);
        }
        --holding;
    }
    // A hold ended by cancel yields false; a release yields true unless the target is stopping.
    return !context->IsCancelled() && !stopping;
}

grpc::Status FakeTarget::End(size_t index, grpc::ServerContext *context, const grpc::Status &status)
{
    {
        std::lock_guard guard(lock);
        // Records whether the context was cancelled at the end, whatever status is returned.
        calls[index].cancelled = context->IsCancelled();
        ended[index] = true;
    }
    changed.notify_all();
    return status;
}

CallScript FakeTarget::Script(const std::string &method) const
{
    std::lock_guard guard(lock);
    auto found = scripts.find(method);
    // Without a script the default applies: OK status, no delay, no hold.
    return found == scripts.end() ? CallScript() : found->second;
}

grpc::Status FakeTarget::Capabilities(grpc::ServerContext *context,
    const gnmi::CapabilityRequest *request, gnmi::CapabilityResponse *response)
{
    // Capabilities has no responder function, so it always gets the stored answer.
    return Unary(context, "Capabilities", request, response, capabilities);
}

grpc::Status FakeTarget::Get(
    grpc::ServerContext *context, const gnmi::GetRequest *request, gnmi::GetResponse *response)
{
    // The member pointer selects the responder's get function, and Unary calls it only when it is
    // set.
    return Unary(context, "Get", request, response, getAnswer, &TargetResponder::get);
}

grpc::Status FakeTarget::Set(
    grpc::ServerContext *context, const gnmi::SetRequest *request, gnmi::SetResponse *response)
{
    return Unary(context, "Set", request, response, setAnswer, &TargetResponder::set);
}

bool FakeTarget::Send(size_t index, const gnmi::SubscribeResponse &response,
    grpc::ServerReaderWriter<gnmi::SubscribeResponse, gnmi::SubscribeRequest> *stream)
{
    // A failed Write means the stream is gone; responses counts only writes that succeeded.
    if (!stream->Write(response)) {
        return false;
    }
    {
        std::lock_guard guard(lock);
        ++calls[index].responses;
    }
    changed.notify_all();
    return true;
}

bool FakeTarget::SendSet(size_t index, const SubscribeScript &script,
    grpc::ServerReaderWriter<gnmi::SubscribeResponse, gnmi::SubscribeRequest> *stream)
{
    // A made set is held here; the script's own set is sent where it lies, not copied.
    std::vector<gnmi::SubscribeResponse> made;
    // makeSet runs once for each set, so every poll can see fresh values.
    if (script.makeSet) {
        made = script.makeSet();
    }
    // The conditional yields a reference to either made or script.responses, both lvalues, so
    // neither vector is copied.
    for (const gnmi::SubscribeResponse &response : script.makeSet ? made : script.responses) {
        if (!Send(index, response, stream)) {
            return false;
        }
    }
    // A sync_response follows every set, including each one sent after a poll.
    if (script.syncResponse) {
        gnmi::SubscribeResponse sync;
        sync.set_sync_response(true);
        return Send(index, sync, stream);
    }
    return true;
}

grpc::Status FakeTarget::Subscribe(grpc::ServerContext *context,
    grpc::ServerReaderWriter<gnmi::SubscribeResponse, gnmi::SubscribeRequest> *stream)
{
    const grpc::Status cancelled(grpc::StatusCode::CANCELLED, "Cancelled");
    // Recording comes first so WaitForCalls sees the stream even while it is delayed or held.
    size_t index = Record(context, "Subscribe", nullptr);
    SubscribeScript script;
    TargetResponder answering;
    {
        std::lock_guard guard(lock);
        // The script and responder are copied under the lock, so a later SetSubscribe or
        // SetResponder does not affect this call.
        script = subscribeScript;
        answering = responder;
    }
    // Only the delay and hold of the "Subscribe" CallScript apply here; its status is not used.
    if (!Wait(context, Script("Subscribe"))) {
        return End(index, context, cancelled);
    }
    // Ends before reading, so the recorded call has no requests.
    if (script.failBeforeRequest) {
        return End(index, context, script.endStatus);
    }
    gnmi::SubscribeRequest request;
    if (!stream->Read(&request)) {
        return End(index, context, cancelled);
    }
    RecordRequest(index, request);
    // admit sees the call with its subscription request already recorded.
    if (grpc::Status admitted = Admit(index, answering); !admitted.ok()) {
        return End(index, context, admitted);
    }
    if (answering.subscribe) {
        // The responder's script replaces the stored one entirely, endStatus included.
        script = answering.subscribe(request);
    }
    if (script.neverAnswer) {
        // A hold that only Release or a cancel ends; either way the call ends CANCELLED, never
        // with endStatus.
        CallScript hold;
        hold.hold = true;
        Wait(context, hold);
        return End(index, context, cancelled);
    }
    if (script.failBeforeFirst) {
        return End(index, context, script.endStatus);
    }
    if (!SendSet(index, script, stream)) {
        return End(index, context, cancelled);
    }

    // STREAM and any mode other than ONCE or POLL take the default branch.
    switch (request.subscribe().mode()) {
    case gnmi::SubscriptionList::ONCE:
        break;
    case gnmi::SubscriptionList::POLL:
        // pollLimit 0 means no limit. Example: pollLimit 2 answers two polls and then ends with
        // endStatus without reading a third.
        for (size_t polls = 0; script.pollLimit == 0 || polls < script.pollLimit; ++polls) {
            gnmi::SubscribeRequest poll;
            if (!stream->Read(&poll)) {
                return End(index, context, cancelled);
            }
            RecordRequest(index, poll);
            if (!SendSet(index, script, stream)) {
                return End(index, context, cancelled);
            }
        }
        break;
    default: {
        // next advances from the start by whole intervals, so lateness does not build up: a send
        // that runs late leaves a shorter sleep before the next.
        auto next = std::chrono::steady_clock::now();
        for (size_t sent = 0; script.streamCount == 0 || sent < script.streamCount; ++sent) {
            // With streamCount 0 only a cancel or stopping ends the stream.
            if (context->IsCancelled() || stopping) {
                return End(index, context, cancelled);
            }
            if (script.interval.count() > 0) {
                next += script.interval;
                // Slow rates sleep in short steps, so that a cancel ends the call at once.
                constexpr auto step = std::chrono::milliseconds(20);
                // Example: with a 50 ms interval it sleeps 20 ms at 0 and at 20; at 40, 40 + 20 is
                // not below 50, so sleep_until covers the last 10 ms.
                while (std::chrono::steady_clock::now() + step < next) {
                    if (context->IsCancelled() || stopping) {
                        return End(index, context, cancelled);
                    }
                    std::this_thread::sleep_for(step);
                }
                std::this_thread::sleep_until(next);
            }
            if (!script.makeStreamResponse) {
                if (!Send(index, script.streamResponse, stream)) {
                    return End(index, context, cancelled);
                }
            } else if (std::optional<gnmi::SubscribeResponse> made = script.makeStreamResponse();
                       made && !Send(index, *made, stream)) {
                return End(index, context, cancelled);
            }
        }
        break;
    }
    }
    // Every mode that runs to completion ends here with the script's endStatus.
    return End(index, context, script.endStatus);
}

std::string TargetAddress(const FakeTarget &target)
{
    // Always the IPv4 loopback host, whatever host the target was given; only the port comes from
    // the target.
    return "127.0.0.1:" + std::to_string(target.Port());
}

} // namespace kestravo::testsupport
