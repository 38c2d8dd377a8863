// The serialised table: golden bytes, capacity, readers, the file check and the note.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "MappelTestUtil.h"

namespace {

// Built from the layout alone, not from the library's writer.
std::vector<uint8_t> Golden(uint32_t cols, uint32_t rows, const std::vector<uint32_t>& cells,
                            uint32_t version, const uint8_t* note = nullptr)
{
    // Lays the table out in reader order, every integer little-endian: 8 signature bytes, length,
    // version, an 8-byte stamp, two 48-byte identities, two type words, two polar words, columns,
    // rows, 4 bytes per cell, a 256-byte note and a 4-byte end signature. That is 404 + 4N bytes,
    // so the 2 x 3 grid used below gives 428.
    std::vector<uint8_t> b;
    // Appends the low byte first, so 0x0102 becomes 02 01 00 00.
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
    };
    for (uint8_t x : {0xFF, 0x56, 0xFF, 0xFF, 0xFF, 0x4D, 0xFF, 0xFF})
        b.push_back(x);
    uint32_t n = cols * rows;
    // The length word counts every byte after the first 16 (signatures, length, version): 404 + 4N
    // - 16 = 388 + 4N, which is 412 for six cells. An empty grid stores 0 here instead.
    u32(n ? 388 + 4 * n : 0);
    u32(version);
    for (int i = 0; i < 8; ++i)
        b.push_back((uint8_t)(0x10 + i));  // stamp
    for (int i = 0; i < 48; ++i)
        b.push_back((uint8_t)(0x40 + i));  // identity 0
    for (int i = 0; i < 48; ++i)
        b.push_back((uint8_t)(0xA0 + i));  // identity 1
    // Type words at offsets 120 and 124. GoldenBytes only passes if the cameras Describe sets save
    // to these same two values.
    u32(1);
    u32(4);
    // The polar words sit at offsets 128 and 132. PixelPositionRecomputedFromPolar patches them in
    // place.
    u32(0);  // polar: the fresh camera's (0, 0)
    u32(0);
    // Columns at offset 136 and rows at 140. The crafted-dimension and note tests overwrite these
    // offsets.
    u32(cols);
    u32(rows);
    for (uint32_t c : cells)
        u32(c);
    // The note starts at 144 + 4N (168 for six cells) and is zero unless a 256-byte note is given.
    for (int i = 0; i < 256; ++i)
        b.push_back(note ? note[i] : 0);
    for (uint8_t x : {0xFF, 0x4B, 0xFF, 0xFF})
        b.push_back(x);
    return b;
}

void Describe(mt::Context& c, uint32_t cols, uint32_t rows)
{
    // Fills the stamp and both identities with the same byte patterns Golden writes, so a context
    // described here saves to Golden's bytes.
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk();
    CameraIdentity id0, id1;
    MappingStamp st;
    for (int i = 0; i < 48; ++i) {
        id0.bytes[i] = (uint8_t)(0x40 + i);
        id1.bytes[i] = (uint8_t)(0xA0 + i);
    }
    for (int i = 0; i < 8; ++i)
        st.bytes[i] = (uint8_t)(0x10 + i);
    MappingOptions o{};
    o.flags = 0x3F;
    o.camera0 = &c0;
    o.camera1 = &c1;
    o.identity0 = &id0;
    o.identity1 = &id1;
    o.stamp = &st;
    o.columns = cols;
    o.rows = rows;
    // A failing ASSERT inside a void helper returns only from the helper, and the calling test
    // carries on.
    ASSERT_EQ(Mappel_SetOptions(c, &o), 0);
}

// Six cells for the 2 x 3 grid. All-ones, zero and values whose four bytes all differ make a
// swapped or misplaced byte visible in a byte comparison.
const std::vector<uint32_t> kCells = {0x12345678, 0xFFFFFFFF, 0x00010002, 0xB4005A00, 0, 0x7FFF8000};

// len may be shorter than the vector, which gives a truncated blob. Capacity is the only bound the
// loader gets.
int32_t LoadBlob(mt::Context& c, const std::vector<uint8_t>& b, size_t len)
{
    MappingOptions o{};
    o.flags = MAPPING_SET_LOAD_BLOB;
    o.data = const_cast<uint8_t*>(b.data());
    o.capacity = (uint32_t)len;
    return Mappel_SetOptions(c, &o);
}

int32_t LoadFile(mt::Context& c, const std::string& path)
{
    MappingOptions o{};
    o.flags = MAPPING_SET_LOAD_FILE;
    // The path travels through the same data pointer as a blob; the cast only fits it into that
    // non-const field.
    o.data = const_cast<char*>(path.c_str());
    return Mappel_SetOptions(c, &o);
}

// len lets a test write a truncated copy; 0 leaves an empty file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& b, size_t len)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (len) {
        ASSERT_EQ(fwrite(b.data(), 1, len, f), len);
    }
    fclose(f);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes for exact comparison with Golden output.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(MappelTableFile, GoldenBytes)
{
    mt::Context c;
    Describe(c, 2, 3);
    // Writes the cells straight into the context's table, so the saved bytes depend only on
    // Describe and these values.
    std::copy(kCells.begin(), kCells.end(), c->table);
    EXPECT_EQ(mt::Save(c), Golden(2, 3, kCells, 0x0102));
}

TEST(MappelTableFile, FullSizeLengthField)
{
    mt::Context c;
    Describe(c, 400, 400);
    std::vector<uint8_t> b = mt::Save(c);
    // 400 x 400 = 160000 cells, or 640000 bytes, plus the 404 fixed bytes gives 640404.
    ASSERT_EQ(b.size(), 640404u);
    // 640404 - 16 = 640388 = 0x0009C584, stored low byte first.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 12),
              (std::vector<uint8_t>{0x84, 0xC5, 0x09, 0x00}));
}

TEST(MappelTableFile, CapacityAtEveryFieldBoundary)
{
    mt::Context c;
    Describe(c, 2, 3);
    std::copy(kCells.begin(), kCells.end(), c->table);
    std::vector<uint8_t> golden = Golden(2, 3, kCells, 0x0102);
    // Six cells of four bytes each.
    const uint32_t n4 = 24;
    // Offsets where the writer finishes a unit. There is no 8, so the second signature and the
    // length go out together, ending at 12. 144 + n4 = 168 ends the cells, 424 ends the note and
    // 428 ends the table.
    const uint32_t ends[] = {4, 12, 16, 24, 72, 120, 124, 128, 136, 144, 144 + n4, 400 + n4, 404 + n4};
    for (uint32_t end : ends) {
        // One short, exact and one over each boundary, so an off-by-one in any capacity check
        // changes the result.
        for (uint32_t cap : {end - 1, end, end + 1}) {
            // Eight 0xEE guard bytes past the capacity expose any write beyond it.
            std::vector<uint8_t> buf(cap + 8, 0xEE);
            MappingOptions o{};
            o.flags = MAPPING_SET_SAVE_BLOB;
            o.data = buf.data();
            o.capacity = cap;
            // Sentinel: a refused save must leave written as it was.
            o.written = 12345;
            int32_t r = Mappel_SetOptions(c, &o);
            // Only a capacity of at least 428 succeeds. Smaller capacities return -1 even though
            // part of the table is written.
            EXPECT_EQ(r, cap >= 404 + n4 ? 0 : -1) << cap;
            EXPECT_EQ(o.written, r == 0 ? 404 + n4 : 12345u) << cap;
            // Everything up to the last field that fits is written; nothing beyond.
            uint32_t fits = 0;
            // Finds the largest boundary within capacity. For example, cap 71 gives fits = 24, so
            // bytes 24 to 70 must still hold 0xEE although the first identity begins at 24.
            for (uint32_t e : ends)
                if (e <= cap)
                    fits = e;
            for (uint32_t i = 0; i < cap + 8; ++i) {
                uint8_t want = i < fits ? golden[i] : 0xEE;
                ASSERT_EQ(buf[i], want) << "cap " << cap << " byte " << i;
            }
        }
    }
}

TEST(MappelTableFile, SaveLoadSaveKeepsBytesAndVersionHighHalf)
{
    // The version's high half 0x0003 does not stop loading and must come back unchanged on save.
    std::vector<uint8_t> golden = Golden(2, 3, kCells, 0x00030102);
    mt::Context c;
    CameraRecord c0 = mt::Fisheye(), c1 = mt::Disk();
    // Cameras are in place before loading, and the saved bytes must still equal the input, stamp
    // and identities included.
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(LoadBlob(c, golden, golden.size()), 0);
    EXPECT_EQ(mt::Cells(c), kCells);
    EXPECT_EQ(mt::Save(c), golden);
    std::string path = mt::TempPath("roundtrip.tbl");
    WriteFile(path, golden, golden.size());
    mt::Context d;
    ASSERT_EQ(mt::SetCameras(d, c0, c1), 0);
    ASSERT_EQ(LoadFile(d, path), 0);
    EXPECT_EQ(mt::Save(d), golden);
}

TEST(MappelTableFile, PixelPositionRecomputedFromPolar)
{
    std::vector<uint8_t> b = Golden(2, 3, kCells, 0x0102);
    // The bearing is stored as degrees x 128: 90 x 128 = 11520 = 0x2D00, so byte 128 gets 0x00 and
    // byte 129 gets 0x2D.
    b[128] = 90 * 128 & 0xFF;  // bearing 90 degrees
    b[129] = 90 * 128 >> 8;
    b[132] = 64;  // half the radius
    mt::Context c;
    CameraRecord c0 = mt::Fisheye(704, 480, 200), c1 = mt::Disk();
    ASSERT_EQ(mt::SetCameras(c, c0, c1), 0);
    ASSERT_EQ(LoadBlob(c, b, b.size()), 0);
    // 352 and 240 are half of 704 and 480. At bearing 90 the whole offset falls on x and y stays
    // at 240.
    EXPECT_EQ(c->pixel[0], 352 + 99);  // sin(90 with single-precision pi) * 100 truncates to 99
    EXPECT_EQ(c->pixel[1], 240);
}

// One case: a byte to overwrite (or none), a cut from the end, and what the blob and file readers
// must return.
struct Corruption {
    const char* name;
    size_t offset;  // byte to change, or SIZE_MAX
    uint8_t value;
    size_t cut;  // bytes dropped from the end
    int32_t blob, file;
    // Set where the blob reader has already sized the table for the file's grid and then fills
    // every cell with MAPPEL_CELL_INVALID on failure.
    bool blobCellsEmptied;
};

TEST(MappelTableFile, CorruptedAndTruncatedInput)
{
    // 404 fixed bytes plus 24 for the six cells.
    const size_t total = 404 + 24;
    // The cuts leave 6, 14, 20, 100, 122, 140, 150, 328 and 427 bytes. Bytes 6 and 7 and the
    // length byte are ignored by both loaders. total - 3 is byte 425, inside the end signature.
    const Corruption cases[] = {{"sig1 byte 0", 0, 0x00, 0, -1, -1, false},
                                {"sig1 byte 1", 1, 0x57, 0, -1, -1, false},
                                {"sig1 byte 3", 3, 0xFE, 0, -1, -1, false},
                                {"sig2 byte 4", 4, 0x00, 0, -1, -1, false},
                                {"sig2 byte 5", 5, 0x4E, 0, -1, -1, false},
                                {"sig2 byte 6 free", 6, 0x00, 0, 0, 0, false},
                                {"sig2 byte 7 free", 7, 0x12, 0, 0, 0, false},
                                {"length free", 8, 0x00, 0, 0, 0, false},
                                {"version", 12, 0x03, 0, -1, -1, false},
                                {"end signature", total - 3, 0x4C, 0, -1, -1, true},
                                {"cut in sig2", SIZE_MAX, 0, total - 6, -1, -1, false},
                                {"cut in version", SIZE_MAX, 0, total - 14, -1, -1, false},
                                {"cut in stamp", SIZE_MAX, 0, total - 20, -1, -1, false},
                                {"cut in identity", SIZE_MAX, 0, total - 100, -1, -1, false},
                                {"cut in types", SIZE_MAX, 0, total - 122, -1, -1, false},
                                {"cut in grid", SIZE_MAX, 0, total - 140, -1, -1, false},
                                {"cut in cells", SIZE_MAX, 0, total - 150, -1, -1, false},
                                {"cut in note", SIZE_MAX, 0, 100, -1, -1, false},
                                {"cut end", SIZE_MAX, 0, 1, -1, -1, false}};
    std::string path = mt::TempPath("corrupt.tbl");
    for (const Corruption& t : cases) {
        std::vector<uint8_t> b = Golden(2, 3, kCells, 0x0102);
        if (t.offset != SIZE_MAX)
            b[t.offset] = t.value;
        size_t len = b.size() - t.cut;
        // A context holding a good 1 x 1 table beforehand.
        mt::Context c;
        // A 1 x 1 table holding a marker value shows whether a failed load replaced, emptied or
        // kept the old table.
        ASSERT_EQ(mt::SetGrid(c, 1, 1), 0);
        c->table[0] = 0x01020304;
        EXPECT_EQ(LoadBlob(c, b, len), t.blob) << t.name;
        if (t.blobCellsEmptied) {
            EXPECT_EQ(mt::Cells(c), std::vector<uint32_t>(6, MAPPEL_CELL_INVALID)) << t.name;
        } else if (t.blob == 0) {
            EXPECT_EQ(mt::Cells(c), kCells) << t.name;
        }
        WriteFile(path, b, len);
        mt::Context d;
        ASSERT_EQ(mt::SetGrid(d, 1, 1), 0);
        d->table[0] = 0x01020304;
        EXPECT_EQ(LoadFile(d, path), t.file) << t.name;
        // The file reader keeps cells read before a bad end; a short read keeps the old table.
        if (t.blobCellsEmptied || t.file == 0) {
            EXPECT_EQ(mt::Cells(d), kCells) << t.name;
        } else if (t.cut > 0 && len < 144 + 24) {
            EXPECT_EQ(mt::Cells(d), std::vector<uint32_t>{0x01020304}) << t.name;
        }
    }
    mt::Context e;
    // An empty path and a missing file both fail without touching anything.
    EXPECT_EQ(LoadFile(e, ""), -1);
    EXPECT_EQ(LoadFile(e, mt::TempPath("no-such-file.tbl")), -1);
}

TEST(MappelTableFile, EmptyGridLeavesTheContextGrid)
{
    // A 0 x 0 grid: the length word is 0 and the file is 404 bytes.
    std::vector<uint8_t> b = Golden(0, 0, {}, 0x0102);
    mt::Context c;
    ASSERT_EQ(mt::SetGrid(c, 2, 3), 0);
    std::copy(kCells.begin(), kCells.end(), c->table);
    ASSERT_EQ(LoadBlob(c, b, b.size()), 0);
    // The loaded empty grid does not replace the 2 x 3 grid or its cells.
    EXPECT_EQ(c->columns, 2u);
    EXPECT_EQ(mt::Cells(c), kCells);
}

TEST(MappelTableFile, CraftedDimensionsAreRefused)
{
    // In 32-bit arithmetic, 65536 x 65537 wraps to 65536 cells, 0x40000001 cells x 4 bytes wraps
    // to 4, and 0xFFFFFFFF squared wraps to 1. 4097 x 4096 is simply far larger than the file.
    const uint32_t dims[][2] = {{65536, 65537}, {0x40000001, 1}, {0xFFFFFFFF, 0xFFFFFFFF}, {4097, 4096}};
    std::string path = mt::TempPath("crafted.tbl");
    for (const auto& d : dims) {
        std::vector<uint8_t> b = Golden(2, 3, kCells, 0x0102);
        for (int i = 0; i < 4; ++i) {
            b[136 + i] = (uint8_t)(d[0] >> (8 * i));
            b[140 + i] = (uint8_t)(d[1] >> (8 * i));
        }
        mt::Context c;
        EXPECT_EQ(LoadBlob(c, b, b.size()), -1) << d[0];
        // The refusal comes before any table is allocated.
        EXPECT_EQ(c->table, nullptr);
        WriteFile(path, b, b.size());
        EXPECT_EQ(LoadFile(c, path), -1) << d[0];
        int32_t err = 0;
        EXPECT_EQ(Mappel_VerifyMappingTableFile(path.c_str(), &err), -1);
        EXPECT_EQ(err, MAPPEL_VERIFY_LENGTH);
    }
}

TEST(MappelTableFile, VerifyCodes)
{
    std::vector<uint8_t> good = Golden(2, 3, kCells, 0x0102);
    std::string path = mt::TempPath("verify.tbl");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    std::vector<uint8_t> lastByte = good, version = good, sig1 = good, sig2 = good, longer = good,
                         lenOff = good;
    lastByte.back() = 0x00;
    version[12] = 0x03;
    sig1[1] = 0;
    sig2[5] = 0;
    // The length word rises from 412 to 416 and no longer equals 388 + 4N.
    lenOff[8] += 4;
    // Four bytes inserted before the end signature make 432 bytes, with the signature at 428
    // instead of 424.
    longer.insert(longer.end() - 4, {1, 2, 3, 4});  // end signature moved away from 400 + 4N
    // The two signatures, length 4, version, end signature: no reader can load it.
    std::vector<uint8_t> tiny = {0xFF, 0x56, 0xFF, 0xFF, 0xFF, 0x4D, 0xFF, 0xFF, 4,    0,
                                 0,    0,    0x02, 0x01, 0,    0,    0xFF, 0x4B, 0xFF, 0xFF};
    // Damage to the second signature and a file cut by 4 both give LENGTH. An empty file gives
    // SIGNATURE.
    const Case cases[] = {
        {"good", good, 0},
        {"cut by 4", std::vector<uint8_t>(good.begin(), good.end() - 4), MAPPEL_VERIFY_LENGTH},
        {"last byte", lastByte, MAPPEL_VERIFY_SIGNATURE},
        {"version", version, MAPPEL_VERIFY_VERSION},
        {"first signature", sig1, MAPPEL_VERIFY_SIGNATURE},
        {"second signature", sig2, MAPPEL_VERIFY_LENGTH},
        {"length not the grid's", lenOff, MAPPEL_VERIFY_LENGTH},
        {"end not where the grid ends", longer, MAPPEL_VERIFY_SIGNATURE},
        {"twenty bytes", tiny, MAPPEL_VERIFY_LENGTH},
        {"empty", {}, MAPPEL_VERIFY_SIGNATURE}};
    for (const Case& t : cases) {
        WriteFile(path, t.bytes, t.bytes.size());
        // 77 is no code, so the check shows that err is written on success (to 0) as well as on
        // failure.
        int32_t err = 77;
        EXPECT_EQ(Mappel_VerifyMappingTableFile(path.c_str(), &err), t.code ? -1 : 0) << t.name;
        EXPECT_EQ(err, t.code) << t.name;
    }
    int32_t err = 0;
    EXPECT_EQ(Mappel_VerifyMappingTableFile("", &err), -1);
    EXPECT_EQ(err, MAPPEL_VERIFY_OPEN);
    EXPECT_EQ(Mappel_VerifyMappingTableFile(mt::TempPath("missing.tbl").c_str(), &err), -1);
    EXPECT_EQ(err, MAPPEL_VERIFY_OPEN);
    // A directory opens as no table and reports OPEN.
    EXPECT_EQ(Mappel_VerifyMappingTableFile(testing::TempDir().c_str(), &err), -1);
    EXPECT_EQ(err, MAPPEL_VERIFY_OPEN);
}

TEST(MappelTableFile, NoteReadAndReplace)
{
    std::vector<uint8_t> good = Golden(2, 3, kCells, 0x0102);
    std::string in = mt::TempPath("note-in.tbl"), out = mt::TempPath("note-out.tbl");
    WriteFile(in, good, good.size());
    uint8_t note[256];
    // 0x5A everywhere shows the reader overwrote all 256 bytes with the zero note.
    memset(note, 0x5A, sizeof note);
    ASSERT_EQ(Mappel_SetGetNoteBuffer(in.c_str(), nullptr, note), 0);
    EXPECT_EQ(std::vector<uint8_t>(note, note + 256), std::vector<uint8_t>(256, 0));
    for (int i = 0; i < 256; ++i)
        note[i] = (uint8_t)(255 - i);
    // Copies the input to the output with only the note replaced. The input file is left
    // unchanged.
    ASSERT_EQ(Mappel_SetGetNoteBuffer(in.c_str(), out.c_str(), note), 0);
    EXPECT_EQ(ReadFile(out), Golden(2, 3, kCells, 0x0102, note));
    EXPECT_EQ(ReadFile(in), good);
    uint8_t back[256];
    ASSERT_EQ(Mappel_SetGetNoteBuffer(out.c_str(), nullptr, back), 0);
    EXPECT_EQ(memcmp(back, note, 256), 0);
    int32_t err = 1;
    EXPECT_EQ(Mappel_VerifyMappingTableFile(out.c_str(), &err), 0);
    // Writing over the input is refused and the file stays whole.
    EXPECT_EQ(Mappel_SetGetNoteBuffer(in.c_str(), in.c_str(), note), -1);
    EXPECT_EQ(ReadFile(in), good);
    // A grid claiming more cells than the file holds: no note to read.
    std::vector<uint8_t> big = good;
    // Columns become 100, so 300 cells need 1200 bytes, far more than the 428-byte file holds.
    big[136] = 100;
    WriteFile(in, big, big.size());
    memset(back, 0x11, sizeof back);
    EXPECT_EQ(Mappel_SetGetNoteBuffer(in.c_str(), nullptr, back), -1);
    // Copying from a file too short leaves the existing output as it was.
    std::vector<uint8_t> before = ReadFile(out);
    EXPECT_EQ(Mappel_SetGetNoteBuffer(in.c_str(), out.c_str(), note), -1);
    EXPECT_EQ(ReadFile(out), before);
    // A null note buffer is refused.
    EXPECT_EQ(Mappel_SetGetNoteBuffer(in.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(Mappel_SetGetNoteBuffer("", nullptr, back), -1);
}

// The four readers share one header check; each keeps its own answer to every
// header byte spoilt and to every cut inside the header.
TEST(MappelTableFile, EachReaderAnswersEveryBadHeader)
{
    struct Answer {
        // The blob and file loaders give the same result for each header case, so one field covers
        // both.
        int32_t load;    // memory and file readers
        int32_t note;    // note reader
        int32_t verify;  // file check's code
    };
    const Answer kOk = {0, 0, 0};
    const Answer kSignature = {-1, -1, MAPPEL_VERIFY_SIGNATURE};
    const Answer kMarker = {-1, -1, MAPPEL_VERIFY_LENGTH};
    // The length bytes matter only to the file check.
    const Answer kLength = {0, 0, MAPPEL_VERIFY_LENGTH};
    const Answer kVersion = {-1, -1, MAPPEL_VERIFY_VERSION};
    // By header byte: first signature, the examined and free halves of the
    // second, the length, the version and its free high half.
    const Answer spoilt[16] = {kSignature, kSignature, kSignature, kSignature, kMarker,  kMarker,  kOk, kOk,
                               kLength,    kLength,    kLength,    kLength,    kVersion, kVersion, kOk, kOk};
    const std::vector<uint8_t> good = Golden(2, 3, kCells, 0x0102);
    const std::string path = mt::TempPath("header.tbl");
    // Runs all four readers over the same bytes: blob, file, note and file check.
    auto check = [&](const std::vector<uint8_t>& b, const Answer& want, const std::string& name) {
        mt::Context c;
        EXPECT_EQ(LoadBlob(c, b, b.size()), want.load) << name;
        WriteFile(path, b, b.size());
        mt::Context d;
        EXPECT_EQ(LoadFile(d, path), want.load) << name;
        uint8_t note[256];
        EXPECT_EQ(Mappel_SetGetNoteBuffer(path.c_str(), nullptr, note), want.note) << name;
        int32_t err = 77;
        EXPECT_EQ(Mappel_VerifyMappingTableFile(path.c_str(), &err), want.verify ? -1 : 0) << name;
        EXPECT_EQ(err, want.verify) << name;
    };
    for (size_t i = 0; i < 16; ++i) {
        std::vector<uint8_t> b = good;
        // XOR with 0xFF makes sure the byte really changes.
        b[i] ^= 0xFF;
        check(b, spoilt[i], "byte " + std::to_string(i) + " spoilt");
    }
    for (size_t len = 0; len <= 16; ++len) {
        // Every cut inside the 16-byte header fails all readers. The file check reports SIGNATURE
        // under 4 bytes and LENGTH from there on.
        const Answer cut = {-1, -1, len < 4 ? MAPPEL_VERIFY_SIGNATURE : MAPPEL_VERIFY_LENGTH};
        check(std::vector<uint8_t>(good.begin(), good.begin() + (long)len), cut,
              "cut at " + std::to_string(len));
    }
}
