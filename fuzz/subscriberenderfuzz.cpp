// The Subscribe renderer draws any run of responses without failing, and leaves no index
// entry naming an item that is not in the tree.
#include "ctreecontrol.h"
#include "fuzzvalues.h"
#include "qtfuzzapp.h"
#include "rendersubscriberesponse.h"
#include "resultpathindex.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    StartFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // One tree for the run: the first response of each input empties it, as a new stream does.
    static CTreeControl tree;
    for (int n = 0; n < 8 && input.remaining_bytes() > 0; ++n) {
        gnmi::SubscribeResponse response;
        switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            response.set_sync_response(input.ConsumeBool());
            break;
        case 1:
            response.mutable_error()->set_code(input.ConsumeIntegral<uint32_t>());
            response.mutable_error()->set_message(input.ConsumeRandomLengthString(128));
            break;
        default: {
            gnmi::Notification *notification = response.mutable_update();
            notification->set_timestamp(input.ConsumeIntegral<int64_t>());
            if (input.ConsumeBool())
                FuzzPath(input, *notification->mutable_prefix());
            for (int u = input.ConsumeIntegralInRange(0, 8); u > 0; --u)
                FuzzUpdate(input, *notification->add_update());
            for (int d = input.ConsumeIntegralInRange(0, 3); d > 0; --d)
                FuzzPath(input, *notification->add_delete_());
            notification->set_atomic(input.ConsumeBool());
            break;
        }
        }
        RenderSubscribeResponse(&tree, response, n == 0);
        if (const ResultPathIndex *index = ResultPathIndex::Of(&tree)) {
            for (const TreeItem item : index->Entries()) {
                if (!tree.IsValidItem(item))
                    std::abort();
            }
        }
    }
    return 0;
}
