// XML reader speed: the schema-driven reader against bare expat (minimal
// handlers that find the same values) on one large calibration-style
// document, side by side, with the reader's time printed as a ratio of
// expat's (the target is within 2x).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "ClfTestSchema.h"
#include "TimeKeeper.h"
#include "XmlReader.h"

namespace {

// The calibration file's schema with open counts for cameras and points, so
// one document can carry megabytes of points.
const XmlSchemaEntry* Schema()
{
    // Both tables are static copies that are patched once and then kept, so the returned pointer
    // stays valid for the program's life and the shared tables are left unchanged.
    static std::vector<XmlSchemaEntry> points(std::begin(kPointsTable), std::end(kPointsTable));
    static std::vector<XmlSchemaEntry> file(std::begin(kClfSchema), std::end(kClfSchema));
    static bool opened = false;
    // The flag makes the patch run on the first call only; later calls just return the patched
    // copy.
    if (!opened) {
        for (XmlSchemaEntry& row : points) {
            // Rows with a null name are skipped before strcmp is reached.
            if (row.name != nullptr && strcmp(row.name, "Point") == 0)
                row.min = row.max = -1;
        }
        for (XmlSchemaEntry& row : file) {
            if (row.name != nullptr && strcmp(row.name, "Camera") == 0)
                row.min = row.max = -1;
            // The copied file table still links to the original points table, so pointing it at
            // the patched copy is what lets the relaxed Point row take effect.
            if (row.child == kPointsTable)
                row.child = points.data();
        }
        opened = true;
    }
    return file.data();
}

// 8 cameras with 8000 points each make 64000 Point elements in all.
const int kCameras = 8;
const int kPointsEach = 8000;

// About 3 MB, written as the program writes a calibration file.
const std::string& Document()
{
    // The document is built once, on the first call, and then returned by reference, so timing
    // loops that call Document() do not pay for building it.
    static const std::string doc = [] {
        std::string s = "<CalibrationFile>\r\n";
        for (int c = 0; c < kCameras; ++c) {
            // Camera types alternate between 0 and 1 with the camera index, and IP and MAC differ
            // per camera by the suffix 10 + c.
            s += "<Camera Type='" + std::to_string(c % 2) + "'>\r\n<IP>192.168.0." + std::to_string(10 + c) +
                 "</IP>\r\n<Port>80</Port>\r\n<MAC>0002D1AABB" + std::to_string(10 + c) +
                 "</MAC>\r\n<Points>\r\n";
            // X and Y are spread with different factors; point index 100 gives X = 3700 % 1920 =
            // 1780 and Y = 5300 % 1920 = 1460.
            for (int i = 0; i < kPointsEach; ++i)
                s += "<Point ID='" + std::to_string(i + 1) + "'>\r\n<X>" + std::to_string((i * 37) % 1920) +
                     "</X>\r\n<Y>" + std::to_string((i * 53) % 1920) + "</Y>\r\n</Point>\r\n";
            s += "</Points>\r\n</Camera>\r\n";
        }
        return s +
               "<PointForGetSnapshot>\r\n<PanAngle>12.500000</PanAngle>\r\n<TiltAngle>-3.250000</"
               "TiltAngle>\r\n"
               "</PointForGetSnapshot>\r\n<GetSnapshotMode>2</GetSnapshotMode>\r\n</CalibrationFile>\r\n";
    }();
    return doc;
}

// What both sides found, folded into one number to compare and to keep.
long long Sum(const ClfFile& f)
{
    // Angles enter as truncated thousandths, so 12.5 gives 12500 and -3.25 gives -3250.
    long long sum = f.snapshotMode + (long long)(f.pan * 1000) + (long long)(f.tilt * 1000);
    for (uint32_t c = 0; c < f.cameraCount; ++c) {
        const ClfCamera& cam = f.cameras[c];
        // IP and MAC count only by their length, so both parsers must cut them to the same length
        // for the sums to match.
        sum += cam.type + cam.port + (long long)strlen(cam.ip) + (long long)strlen(cam.mac);
        for (uint32_t i = 0; i < cam.pointCount; ++i)
            sum += cam.points[i].id + cam.points[i].x * 3LL + cam.points[i].y * 7LL;
    }
    return sum;
}

long long ParseWithReader(XmlReaderHandle* reader, const std::string& doc)
{
    // size is set to the structure's own size, and final = 1 hands the whole document over as the
    // last and only chunk.
    XmlParseInput in{};
    in.size = sizeof in;
    in.data = doc.data();
    in.length = (uint32_t)doc.size();
    in.final = 1;
    void* record = nullptr;
    // The handle is reset first so it can be reused across iterations; any nonzero status gives
    // -1, which main treats as failure.
    if (XmlReader_Reset(reader) != 0 || XmlReader_Parse(reader, &in) != 0 ||
        XmlReader_GetResult(reader, &record) != 0)
        return -1;
    return Sum(*(const ClfFile*)record);
}

// Bare expat: the same records filled by hand from start, end and text
// handlers.
struct ExpatState {
    // Points are gathered in vectors of their own and linked to their cameras only after parsing,
    // because a growing vector may move its elements and break any pointer taken earlier.
    std::vector<ClfCamera> cameras;
    std::vector<std::vector<ClfPoint>> points;
    ClfFile file{};
    // Text is appended across calls because expat may deliver one element's text in several
    // pieces.
    std::string text;
    // Every start tag sets this and the first end tag after it clears it, so only a leaf element's
    // text is used; at </Point>, which comes after </Y>, it is already false.
    bool collecting = false;
};

int Int(const char* s)
{
    // Reads base 10 with no error check, so text that is not a number gives 0.
    return (int)strtol(s, nullptr, 10);
}

const char* Attribute(const char** attributes, const char* name)
{
    // expat passes attributes as name, value pairs ending with a null name; a missing attribute
    // yields "0", which Int turns into 0.
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        if (strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    }
    return "0";
}

void XMLCALL Start(void* data, const char* name, const char** attributes)
{
    ExpatState* s = (ExpatState*)data;
    // A Point is added to the last camera's list, so a Camera must come before it, as it does in
    // Document().
    if (strcmp(name, "Point") == 0) {
        ClfPoint p{};
        p.id = Int(Attribute(attributes, "ID"));
        s->points.back().push_back(p);
    } else if (strcmp(name, "Camera") == 0) {
        ClfCamera c{};
        c.type = Int(Attribute(attributes, "Type"));
        s->cameras.push_back(c);
        // An empty point list is added with each camera so that the two vectors keep the same
        // indexes.
        s->points.emplace_back();
    }
    // Clearing here drops the whitespace between tags, such as the line break after <Camera> that
    // is collected until <IP> starts.
    s->text.clear();
    s->collecting = true;
}

void XMLCALL Text(void* data, const char* text, int length)
{
    ExpatState* s = (ExpatState*)data;
    if (s->collecting)
        s->text.append(text, (size_t)length);
}

void Copy(char* to, size_t room, const std::string& text)
{
    // Copies at most room - 1 bytes to leave space for the terminator, so room must be at least 1;
    // with room 16 and 20 characters of text, 15 are copied.
    size_t n = text.size() < room - 1 ? text.size() : room - 1;
    memcpy(to, text.data(), n);
    to[n] = 0;
}

void XMLCALL End(void* data, const char* name)
{
    ExpatState* s = (ExpatState*)data;
    // End tags of non-leaf elements such as Point, Points and Camera arrive with collecting
    // cleared and are ignored.
    if (!s->collecting)
        return;
    s->collecting = false;
    const char* t = s->text.c_str();
    if (strcmp(name, "X") == 0)
        s->points.back().back().x = Int(t);
    else if (strcmp(name, "Y") == 0)
        s->points.back().back().y = Int(t);
    else if (strcmp(name, "Port") == 0)
        s->cameras.back().port = Int(t);
    else if (strcmp(name, "IP") == 0)
        Copy(s->cameras.back().ip, sizeof(s->cameras.back().ip), s->text);
    else if (strcmp(name, "MAC") == 0)
        Copy(s->cameras.back().mac, sizeof(s->cameras.back().mac), s->text);
    else if (strcmp(name, "PanAngle") == 0)
        s->file.pan = strtod(t, nullptr);
    else if (strcmp(name, "TiltAngle") == 0)
        s->file.tilt = strtod(t, nullptr);
    else if (strcmp(name, "GetSnapshotMode") == 0)
        s->file.snapshotMode = Int(t);
}

long long ParseWithExpat(XML_Parser parser, const std::string& doc)
{
    ExpatState s;
    // The reset also clears the handlers and user data, so they must be set again after it on
    // every call.
    XML_ParserReset(parser, nullptr);
    XML_SetUserData(parser, &s);
    XML_SetElementHandler(parser, Start, End);
    XML_SetCharacterDataHandler(parser, Text);
    // The whole document goes in one call with isFinal set.
    if (XML_Parse(parser, doc.data(), (int)doc.size(), 1) != XML_STATUS_OK)
        return -1;
    // Links each camera to its point vector now that no vector will grow; Sum reads these links
    // before s goes out of scope.
    for (size_t c = 0; c < s.cameras.size(); ++c) {
        s.cameras[c].pointCount = (uint32_t)s.points[c].size();
        s.cameras[c].points = s.points[c].data();
    }
    s.file.cameraCount = (uint32_t)s.cameras.size();
    s.file.cameras = s.cameras.data();
    return Sum(s.file);
}

XmlReaderHandle* MakeReader()
{
    XmlReaderParams p{};
    p.size = sizeof p;
    p.version = 1;
    p.schema = Schema();
    XmlReaderHandle* reader = nullptr;
    return XmlReader_Create(&reader, &p) == 0 ? reader : nullptr;
}

void Reader(benchmark::State& st)
{
    XmlReaderHandle* reader = MakeReader();
    for (auto _ : st)
        benchmark::DoNotOptimize(ParseWithReader(reader, Document()));
    // Throughput is the document size times the iteration count.
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)Document().size());
    XmlReader_Destroy(&reader);
}

void Expat(benchmark::State& st)
{
    // One parser is reused across all iterations and depends on the reset inside ParseWithExpat.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    for (auto _ : st)
        benchmark::DoNotOptimize(ParseWithExpat(parser, Document()));
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)Document().size());
    XML_ParserFree(parser);
}

}  // namespace

// The names Expat and Reader are the ones main passes to TimeKeeper::Ratio.
BENCHMARK(Expat)->Unit(benchmark::kMillisecond);
BENCHMARK(Reader)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Both must find the same values, or the race is not a fair one.
    XmlReaderHandle* reader = MakeReader();
    XML_Parser parser = XML_ParserCreate("UTF-8");
    // A failed create gives -1, which fails the comparison below.
    long long byReader = reader ? ParseWithReader(reader, Document()) : -1;
    long long byExpat = parser ? ParseWithExpat(parser, Document()) : -1;
    XmlReader_Destroy(&reader);
    if (parser)
        XML_ParserFree(parser);
    // The sums must match before any timing runs; a -1 from the reader fails even if expat also
    // returned -1.
    if (byReader < 0 || byReader != byExpat) {
        fprintf(stderr, "bench_XmlReader: the reader and expat disagree (%lld, %lld)\n", byReader, byExpat);
        return 1;
    }
    // The check runs before the benchmark flags are read, so it runs even when a filter would skip
    // a benchmark.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TimeKeeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    benchmark::Shutdown();
    // Ratio returns 0 when a filter left either benchmark out, and then no line is printed.
    double ratio = keeper.Ratio("Reader", "Expat");
    if (ratio > 0)
        printf("XML reader / bare expat on %.1f MB: %.2fx (target: within 2x)\n", Document().size() / 1e6,
               ratio);
    return 0;
}
