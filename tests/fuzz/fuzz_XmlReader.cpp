// Fuzz target: the XML reader with a schema of the calibration file's shape,
// on a document given whole and again in pieces. Both runs must agree on
// success, and a document read in both must give the same record and
// callbacks. (expat may name a different error for a broken document cut
// into pieces; a failure is a failure.)
#include "ClfTestSchema.h"
#include "FuzzInput.h"
#include "XmlReader.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Record(void* context, int32_t code, const char* name)
{
    std::string* log = static_cast<std::string*>(context);
    *log += std::to_string(code) + ":" + (name != nullptr ? name : "(null)") + ";";
    return 0;
}

std::string Observe(XmlReaderHandle* r, const std::string& log, int32_t rc)
{
    if (rc != 0) {
        return "failed";
    }
    void* result = nullptr;
    int32_t got = XmlReader_GetResult(r, &result);
    std::string s = "get=" + std::to_string(got) + " cb=" + log + " rec=";
    if (result != nullptr) {
        s += describe_clf(result);
    }
    return s;
}

int32_t Feed(XmlReaderHandle* r, const uint8_t* data, size_t size, const std::vector<size_t>& pieces)
{
    XmlParseInput in;
    memset(&in, 0, sizeof in);
    in.size = sizeof in;
    size_t at = 0;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        in.data = data + at;
        in.length = static_cast<uint32_t>(pieces[i]);
        int32_t rc = XmlReader_Parse(r, &in);
        if (rc != 0) {
            return rc;
        }
        at += pieces[i];
    }
    in.data = data + at;
    in.length = static_cast<uint32_t>(size - at);
    in.final = 1;
    return XmlReader_Parse(r, &in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t seed = fuzz::TakeSeed(data, size);
    std::string log;
    XmlReaderParams p;
    memset(&p, 0, sizeof p);
    p.size = sizeof p;
    p.version = 1;
    p.schema = kClfSchema;
    p.callback = Record;
    p.context = &log;
    XmlReaderHandle* r = nullptr;
    if (XmlReader_Create(&r, &p) != 0) {
        return 0;
    }
    std::string whole = Observe(r, log, Feed(r, data, size, {size}));
    log.clear();
    XmlReader_Reset(r);
    std::string pieces = Observe(r, log, Feed(r, data, size, fuzz::Pieces(seed, size, 64)));
    XmlReader_Destroy(&r);
    if (whole != pieces) {
        fprintf(stderr, "whole:  %s\npieces: %s\n", whole.c_str(), pieces.c_str());
        abort();
    }
    return 0;
}
