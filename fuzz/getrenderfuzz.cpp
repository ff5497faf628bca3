// The Get renderer draws any texts (one a line of the input) without failing, and leaves no
// index entry naming an item that is not in the tree.
#include "ctreecontrol.h"
#include "getresultrenderer.h"
#include "qtfuzzapp.h"
#include "resultpathindex.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    StartFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            texts.emplace_back();
        else
            texts.back().push_back(char(data[i]));
    }
    // One tree for the run, as a session keeps one: each Render replaces what the last drew.
    static CTreeControl tree;
    static ResultPathIndex *index = new ResultPathIndex(&tree);
    GetResultRenderer(&tree, index).Render(texts);
    // Linear in the entries: a check that made every entry's key text would cost the entries
    // times their depth, and keep the run from the long inputs.
    if (!index->EntriesAreLive(&tree))
        std::abort();
    return 0;
}
