#include "subscribestream.h"

namespace kestravo {

SubscribeStream::~SubscribeStream()
{
    // A call that was opened but never finished (its first write failed) is cancelled and
    // finished here, so that the library releases it cleanly; its status is of no use.
    if (call && !finished) {
        context.TryCancel();
        CloseWrites();
        call->Finish();
    }
    call.reset();
}

void SubscribeStream::Open(const std::shared_ptr<grpc::Channel> &channel)
{
    const grpc::internal::RpcMethod method(
        "/gnmi.gNMI/Subscribe", grpc::internal::RpcMethod::BIDI_STREAMING, channel);
    call.reset(
        grpc::internal::ClientReaderWriterFactory<gnmi::SubscribeRequest, grpc::ByteBuffer>::Create(
            channel.get(), method, &context));
}

void SubscribeStream::CloseWrites()
{
    std::lock_guard lock(writeLock);
    writesClosed = true;
}

void SubscribeStream::WaitForInitialMetadata()
{
    if (call) {
        call->WaitForInitialMetadata();
    }
}

bool SubscribeStream::WritesDone()
{
    std::lock_guard lock(writeLock);
    if (!call || writesClosed) {
        return false;
    }
    return call->WritesDone();
}

grpc::Status SubscribeStream::Finish()
{
    if (!call) {
        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "Stream not open");
    }
    if (finished) {
        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "Stream already finished");
    }
    CloseWrites();
    finished = true;
    return call->Finish();
}

bool SubscribeStream::NextMessageSize(uint32_t *size)
{
    return call && !finished && call->NextMessageSize(size);
}

bool SubscribeStream::Read(gnmi::SubscribeResponse *response)
{
    grpc::ByteBuffer buffer;
    if (!call || finished || !call->Read(&buffer)) {
        return false;
    }
    // The library's own parse, which it would have run inside Read.
    if (!grpc::SerializationTraits<gnmi::SubscribeResponse>::Deserialize(&buffer, response).ok()) {
        unparsable = true;
        return false;
    }
    return true;
}

bool SubscribeStream::Write(const gnmi::SubscribeRequest &request, grpc::WriteOptions options)
{
    std::lock_guard lock(writeLock);
    if (!call || writesClosed) {
        return false;
    }
    return call->Write(request, options);
}

} // namespace kestravo
