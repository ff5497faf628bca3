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
// Responses are parsed here rather than by the library, so that a response that is not a
// valid message can be told apart from the end of the stream: the library reports both
// alike, and after the first the call stays open.
class SubscribeStream final
    : public grpc::ClientReaderWriterInterface<gnmi::SubscribeRequest, gnmi::SubscribeResponse>
{
public:
    SubscribeStream() = default;
    ~SubscribeStream() override;
    SubscribeStream(const SubscribeStream &) = delete;
    SubscribeStream &operator=(const SubscribeStream &) = delete;

    grpc::ClientContext &Context() { return context; }

    // Starts the call on the channel. Called once, before any other operation.
    void Open(const std::shared_ptr<grpc::Channel> &channel);
    bool IsOpen() const { return call != nullptr; }
    // The last Read failed on a response that could not be parsed, not on the stream's end.
    bool ReadUnparsable() const { return unparsable; }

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
    std::unique_ptr<grpc::ClientReaderWriter<gnmi::SubscribeRequest, grpc::ByteBuffer>> call;
    std::mutex writeLock;
    bool writesClosed = false;
    bool finished = false;
    bool unparsable = false;
};

} // namespace kestravo
