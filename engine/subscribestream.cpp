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

void SubscribeStream::Open(gnmi::gNMI::Stub &stub)
{
    call = stub.Subscribe(&context);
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
    return call && !finished && call->Read(response);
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
