// Fuzz target: the table blob reader and the file reader on arbitrary bytes.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "MappelInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MappingContext* h = nullptr;
    if (Mappel_Initial(&h) != 0)
        return 0;
    MappingOptions o{};
    // A 3x2 grid is set first, so the blob loader also runs while a table is already held.
    o.flags = MAPPING_SET_GRID;
    o.columns = 3;
    o.rows = 2;
    (void)Mappel_SetOptions(h, &o);
    o.flags = MAPPING_SET_LOAD_BLOB;
    o.data = const_cast<uint8_t*>(data);
    o.capacity = (uint32_t)size;
    (void)Mappel_SetOptions(h, &o);
    // The process id in the name keeps parallel fuzz processes from sharing one file.
    std::string path = "/tmp/fuzz_mappel_" + std::to_string(getpid()) + ".tbl";
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
        o.flags = MAPPING_SET_LOAD_FILE;
        o.data = const_cast<char*>(path.c_str());
        (void)Mappel_SetOptions(h, &o);
        int32_t err;
        (void)Mappel_VerifyMappingTableFile(path.c_str(), &err);
        uint8_t note[256];
        (void)Mappel_SetGetNoteBuffer(path.c_str(), nullptr, note);
        remove(path.c_str());
    }
    MappingQuery q{};
    q.flags = MAPPING_GET_BLOB_SIZE;
    // The size cap keeps a large reported blob size from forcing a huge allocation.
    if (Mappel_GetOptions(h, &q) == 0 && q.blobSize < (1u << 20)) {
        std::string buf(q.blobSize, '\0');
        o.flags = MAPPING_SET_SAVE_BLOB;
        o.data = &buf[0];
        o.capacity = q.blobSize;
        (void)Mappel_SetOptions(h, &o);
    }
    Mappel_Release(&h);
    return 0;
}
