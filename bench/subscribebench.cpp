// A fast subscription stream read three ways in one run: a plain gRPC reader of the stream
// (the baseline), gNMIClient::Subscribe with a response callback that only counts, and
// gNMIClient::Subscribe with the text callback (text-format dump per response). The fake
// target streams the same pre-built response as fast as it can. The figures that matter are
// the rates relative to the plain reader: the response callback path should keep at least
// 90% of it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>

#include "faketarget.h"
#include "gnmiclient.h"
#include "ratioreporter.h"

namespace {

constexpr size_t ResponsesPerStream = 20000;

// One notification of interface counters, as a device sends them in a sampled stream.
gnmi::SubscribeResponse CounterResponse()
{
    static const char *const counters[] = { "in-octets", "out-octets", "in-unicast-pkts",
        "out-unicast-pkts", "in-errors", "out-errors", "in-discards", "out-discards" };
    gnmi::SubscribeResponse response;
    gnmi::Notification *notification = response.mutable_update();
    notification->set_timestamp(1700000000123456789);
    gnmi::Path *prefix = notification->mutable_prefix();
    prefix->set_origin("openconfig");
    prefix->add_elem()->set_name("interfaces");
    gnmi::PathElem *interface = prefix->add_elem();
    interface->set_name("interface");
    (*interface->mutable_key())["name"] = "Ethernet1/1";
    prefix->add_elem()->set_name("state");
    prefix->add_elem()->set_name("counters");
    int64_t value = 123456789;
    for (const char *name : counters) {
        gnmi::Update *update = notification->add_update();
        update->mutable_path()->add_elem()->set_name(name);
        update->mutable_val()->set_uint_val(static_cast<uint64_t>(value));
        value = value * 7 + 13;
    }
    return response;
}

// The target and a connected client, shared by every benchmark of the run.
struct Workload
{
    Workload()
    {
        gnmi::CapabilityResponse capabilities;
        capabilities.add_supported_encodings(gnmi::JSON_IETF);
        target.SetCapabilities(capabilities);
        kestravo::testsupport::SubscribeScript script;
        script.syncResponse = false;
        script.streamResponse = CounterResponse();
        script.interval = std::chrono::microseconds(0);
        script.streamCount = ResponsesPerStream;
        target.SetSubscribe(script);
        client = std::make_unique<kestravo::gNMIClient>(
            "127.0.0.1", target.Port(), 0, "bench", "bench", "", "", "");
        connected = client->Connect();
        client->Capabilities();
        channel = grpc::CreateChannel(
            kestravo::testsupport::TargetAddress(target), grpc::InsecureChannelCredentials());
        stub = gnmi::gNMI::NewStub(channel);
    }

    static Workload &Shared()
    {
        static Workload workload;
        return workload;
    }

    kestravo::testsupport::FakeTarget target;
    std::unique_ptr<kestravo::gNMIClient> client;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<gnmi::gNMI::Stub> stub;
    bool connected = false;
};

gnmi::SubscribeRequest StreamRequest()
{
    gnmi::SubscribeRequest request;
    gnmi::SubscriptionList *list = request.mutable_subscribe();
    list->set_mode(gnmi::SubscriptionList::STREAM);
    list->set_encoding(gnmi::JSON_IETF);
    gnmi::Subscription *subscription = list->add_subscription();
    subscription->mutable_path()->add_elem()->set_name("interfaces");
    subscription->set_mode(gnmi::SAMPLE);
    return request;
}

void BM_PlainReader(benchmark::State &state)
{
    Workload &w = Workload::Shared();
    size_t total = 0;
    for (auto _ : state) {
        grpc::ClientContext context;
        context.AddMetadata("username", "bench");
        context.AddMetadata("password", "bench");
        auto stream = w.stub->Subscribe(&context);
        stream->Write(StreamRequest());
        gnmi::SubscribeResponse response;
        size_t count = 0;
        while (stream->Read(&response)) {
            ++count;
        }
        grpc::Status status = stream->Finish();
        if (!status.ok() || count != ResponsesPerStream) {
            state.SkipWithError("plain stream did not deliver every response");
            break;
        }
        total += count;
    }
    state.SetItemsProcessed(static_cast<int64_t>(total));
}

void BM_ResponseCallback(benchmark::State &state)
{
    Workload &w = Workload::Shared();
    if (!w.connected) {
        state.SkipWithError("client did not connect");
        return;
    }
    size_t total = 0;
    for (auto _ : state) {
        size_t count = 0;
        w.client->Subscribe(
            "STREAM", "interfaces", "SAMPLE", 0,
            [&count](kestravo::gNMIClient *, gnmi::SubscribeResponse, bool) { ++count; }, nullptr,
            "");
        if (count != ResponsesPerStream || !w.client->StreamErrorText().empty()) {
            state.SkipWithError("subscription did not deliver every response");
            break;
        }
        total += count;
    }
    state.SetItemsProcessed(static_cast<int64_t>(total));
}

void BM_TextCallback(benchmark::State &state)
{
    Workload &w = Workload::Shared();
    if (!w.connected) {
        state.SkipWithError("client did not connect");
        return;
    }
    size_t total = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        size_t count = 0;
        w.client->Subscribe(
            "STREAM", "interfaces", "SAMPLE", 0, nullptr,
            [&](const std::string &, const std::string &text, bool) {
                ++count;
                bytes += text.size();
            },
            "/dev/null");
        if (count != ResponsesPerStream || !w.client->StreamErrorText().empty()) {
            state.SkipWithError("subscription did not deliver every response");
            break;
        }
        total += count;
    }
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_PlainReader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ResponseCallback)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TextCallback)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Prints each path's rate relative to the plain reader, measured in this run. Every
// iteration reads one stream of the same length, so rates go inversely with the time per
// iteration.
void PrintRates(const RatioReporter &times)
{
    const double plain = times.Time("BM_PlainReader");
    if (plain <= 0) {
        return;
    }
    std::printf("plain reader: %.0f responses/s\n", ResponsesPerStream / (plain / 1000.0));
    for (const char *name : { "BM_ResponseCallback", "BM_TextCallback" }) {
        const double time = times.Time(name);
        if (time > 0) {
            std::printf("%s: %.0f responses/s, %.3f of the plain reader%s\n", name,
                ResponsesPerStream / (time / 1000.0), plain / time,
                std::string(name) == "BM_ResponseCallback" ? " (goal >= 0.90)" : "");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    return RatioReporter::Main(argc, argv, PrintRates);
}
