#pragma once

#include <memory>
#include <mutex>

#include <grpcpp/grpcpp.h>

#include "gnmi/gnmi.grpc.pb.h"

namespace kestravo {

// One Subscribe call: its context and its stream, owned together so that the context
// outlives the stream that uses it. Writes from other threads (poll requests) are
// guarded: once the call has begun to end, Write returns false and never reaches the
// stream again, so a late poll can neither race Finish nor touch a finished call.
class SubscribeStream final
    : public grpc::ClientReaderWriterInterface<gnmi::SubscribeRequest, gnmi::SubscribeResponse>
{
public:
    SubscribeStream() = default;
    ~SubscribeStream() override;
    SubscribeStream(const SubscribeStream &) = delete;
    SubscribeStream &operator=(const SubscribeStream &) = delete;

    grpc::ClientContext &Context() { return context; }

    // Starts the call on the stub. Called once, before any other operation.
    void Open(gnmi::gNMI::Stub &stub);
    bool IsOpen() const { return call != nullptr; }

    // No further write may start; waits for a write in progress to return.
    void CloseWrites();

    void WaitForInitialMetadata() override;
    bool WritesDone() override;
    grpc::Status Finish() override;
    bool NextMessageSize(uint32_t *size) override;
    bool Read(gnmi::SubscribeResponse *response) override;
    using grpc::internal::WriterInterface<gnmi::SubscribeRequest>::Write;
    bool Write(const gnmi::SubscribeRequest &request, grpc::WriteOptions options) override;

private:
    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientReaderWriter<gnmi::SubscribeRequest, gnmi::SubscribeResponse>> call;
    std::mutex writeLock;
    bool writesClosed = false;
    bool finished = false;
};

} // namespace kestravo
