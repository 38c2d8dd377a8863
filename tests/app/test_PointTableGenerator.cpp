// Table generation against the real Mappel library: the records and
// identities the cameras receive, the stamp, and the generator thread's one
// event per run.
#include "MappelWrapper.h"
#include "PointTableGenerator.h"
#include "QuillmapEvents.h"
#include "QuillmapModel.h"

#include <gtest/gtest.h>

#include <wx/event.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests that the camera identity, the controller and auxiliary records and the mapping stamp are
// built at fixed byte offsets, then runs the point-table generator thread on jobs of three or four
// pairs and checks the one event it posts. Camera owns a CameraEntry with a discovery record for
// the length of a scope. MakeFisheye and ReadAt prepare input and read raw fields without assuming
// alignment. The Generation fixture builds a job, starts the thread against a Receiver and pumps
// its queue until a result arrives, then a little longer so that a second event would also be
// seen. TearDown frees the buffers taken from the events.
struct Camera {
    // The identity tests write into discoveryRecord, so each entry gets one here; the destructor
    // hands the entry to FreeCameraEntry.
    Camera()
    {
        entry = NewCameraEntry();
        entry->discoveryRecord = NewDiscoveryRecord();
    }
    ~Camera() { FreeCameraEntry(entry); }
    CameraEntry* entry;
};

// An 800 x 800 fisheye centred in its picture.
void MakeFisheye(CameraEntry* entry)
{
    // A width of 800 with radius 400 around (400, 400) makes the circle touch every edge of the
    // square picture.
    entry->pictureWidth = 800;
    entry->centerX = 400;
    entry->centerY = 400;
    entry->radius = 400;
}

// Copies sizeof(T) bytes from a byte offset, so record fields can be read at the offsets under
// test whatever their alignment.
template <class T>
T ReadAt(const void* base, size_t offset)
{
    T value;
    memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
    return value;
}

// Firmware takes at most 23 bytes and byte 23 is always zero: 30 characters are cut to their first
// 23, and an empty firmware stays empty. The MAC follows at byte 24 as uppercase hex, and bytes 35
// to 47 stay zero.
TEST(CameraIdentity, FirmwareAndMacKeepTheirBounds)
{
    struct Row {
        std::string firmware;
        std::string stored;
    } rows[] = {{"", ""},
                {"ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOPQRSTUVW"},
                {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVW"}};
    for (const Row& r : rows) {
        Camera camera;
        memcpy(camera.entry->discoveryRecord->firmwareVersion, r.firmware.data(), r.firmware.size());
        const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        memcpy(camera.entry->discoveryRecord->mac, mac, 6);
        CameraIdentity identity;
        // Filling with 0xAA first shows that BuildCameraIdentity writes every checked byte, the
        // zeros included, instead of relying on a cleared struct.
        memset(&identity, 0xAA, sizeof(identity));
        BuildCameraIdentity(camera.entry, &identity);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity.bytes)), r.stored);
        EXPECT_EQ(identity.bytes[23], 0);
        // 11 of the 12 digits: the layout the cameras have always received.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity.bytes + 24)), "001A2B3C4D5");
        // Byte 35 ends the 11 digits, and nothing of the twelfth digit or of the 0xAA fill may
        // remain up to byte 47.
        for (int i = 35; i < 48; ++i)
            EXPECT_EQ(identity.bytes[i], 0) << i;
    }
}

// The centre is scaled by record width over picture width. With 1280 over 1280 it stays (640,
// 480), and with 1280 over 2560, a factor of 0.5, it becomes (320, 240). The radius at offset 16
// is 470 in every row.
TEST(CameraRecords, ControllerCentreScalesByOneFactor)
{
    struct Row {
        const char* name;
        int pictureWidth, flip, mirror;
        bool ok;
        int cx, cy, flags;
    } rows[] = {
        {"full resolution", 1280, 0, 0, true, 640, 480, 0},
        {"half resolution", 2560, 1, 0, true, 320, 240, 1},
        {"mirror only", 1280, 0, 1, true, 640, 480, 2},
        {"both", 1280, 1, 1, true, 640, 480, 3},
        {"no picture width", 0, 0, 0, false, 0, 0, 0},
    };
    for (const Row& r : rows) {
        Camera camera;
        camera.entry->pictureWidth = r.pictureWidth;
        camera.entry->centerX = 640;
        camera.entry->centerY = 480;
        camera.entry->radius = 470;
        camera.entry->flip = r.flip;
        camera.entry->mirror = r.mirror;
        CameraRecord record;
        // With pictureWidth 0 no factor can be formed, so the build returns false and the record
        // is not read.
        EXPECT_EQ(BuildControllerRecord(camera.entry, 1280, 960, &record), r.ok) << r.name;
        if (!r.ok)
            continue;
        // Offset 0 holds 1 here and 4 in the auxiliary record. Offsets 24 and 28 carry the sizes
        // passed in.
        EXPECT_EQ(ReadAt<int32_t>(&record, 0), 1) << r.name;
        EXPECT_EQ(ReadAt<int32_t>(&record, 4), r.cx) << r.name;
        EXPECT_EQ(ReadAt<int32_t>(&record, 8), r.cy) << r.name;
        EXPECT_EQ(ReadAt<double>(&record, 16), 470.0) << r.name;
        EXPECT_EQ(ReadAt<int32_t>(&record, 24), 1280) << r.name;
        EXPECT_EQ(ReadAt<int32_t>(&record, 28), 960) << r.name;
        // Flip sets bit 0 and mirror sets bit 1, so both together give 3.
        EXPECT_EQ(ReadAt<int32_t>(&record, 32), r.flags) << r.name;
    }
}

// The centre at offsets 4 and 8 is half the size passed in, so 1000 x 600 gives (500, 300). Offset
// 16 is 400.0 with no radius set, 40 is 1 and 48 is 0.0. The pan and tilt limits follow as doubles
// from 56 to 80.
TEST(CameraRecords, AuxiliaryLimitsLandAtTheirOffsets)
{
    Camera camera;
    camera.entry->minPan = -170;
    camera.entry->maxPan = 170;
    camera.entry->minTilt = -10;
    camera.entry->maxTilt = 90;
    CameraRecord record;
    BuildAuxiliaryRecord(camera.entry, 1000, 600, &record);
    EXPECT_EQ(ReadAt<int32_t>(&record, 0), 4);
    EXPECT_EQ(ReadAt<int32_t>(&record, 4), 500);
    EXPECT_EQ(ReadAt<int32_t>(&record, 8), 300);
    EXPECT_EQ(ReadAt<double>(&record, 16), 400.0);
    EXPECT_EQ(ReadAt<int32_t>(&record, 40), 1);
    EXPECT_EQ(ReadAt<double>(&record, 48), 0.0);
    EXPECT_EQ(ReadAt<double>(&record, 56), -170.0);
    EXPECT_EQ(ReadAt<double>(&record, 64), 170.0);
    EXPECT_EQ(ReadAt<double>(&record, 72), -10.0);
    EXPECT_EQ(ReadAt<double>(&record, 80), 90.0);
}

TEST(MappingStampTest, FixedClockGivesTheStampBytes)
{
    // The clock is swapped for a fixed time and put back before any check, so later tests never
    // see it.
    StampClock previous = SetStampClock([] {
        StampTime t{};
        t.local.tm_year = 2026 - 1900;
        t.local.tm_mon = 11;
        t.local.tm_mday = 14;
        t.local.tm_hour = 6;
        t.local.tm_min = 30;
        t.local.tm_sec = 5;
        t.milliseconds = 250;
        return t;
    });
    MappingStamp stamp;
    MakeMappingStamp(&stamp);
    SetStampClock(previous);
    // tm_year 126 becomes 56, which counts from 1970, and tm_mon 11 becomes 12, so months count
    // from one. Day, hour, minute and second are stored as given, and bytes 6 and 7 hold the 250
    // milliseconds.
    EXPECT_EQ(std::vector<int>(stamp.bytes, stamp.bytes + 6), (std::vector<int>{56, 12, 14, 6, 30, 5}));
    EXPECT_EQ(ReadAt<uint16_t>(stamp.bytes, 6), 250);
}

// Processes its queue only when something is in it (wx asserts otherwise).
class Receiver : public wxEvtHandler {
public:
    // The queue is checked under the handler's own lock, which is released before processing; an
    // event queued in between is handled on the next call.
    void Deliver()
    {
        bool pending;
        {
            wxCriticalSectionLocker lock(m_pendingEventsLock);
            pending = m_pendingEvents && !m_pendingEvents->IsEmpty();
        }
        if (pending)
            ProcessPendingEvents();
    }
};

class Generation : public ::testing::Test {
protected:
    // A fisheye picture and a panorama of the same size; pairs around the centre.
    std::unique_ptr<PointTableJob> MakeJob(size_t pairs)
    {
        // Controller and auxiliary are local and freed when MakeJob returns; later tests change
        // job->controller, which SetCameras filled.
        auto job = std::make_unique<PointTableJob>();
        Camera controller, auxiliary;
        MakeFisheye(controller.entry);
        auxiliary.entry->minPan = 0;
        auxiliary.entry->maxPan = 360;
        auxiliary.entry->minTilt = 0;
        auxiliary.entry->maxTilt = 90;
        job->SetCameras(controller.entry, auxiliary.entry);
        job->controllerSize = wxSize(800, 800);
        job->auxiliarySize = wxSize(800, 800);
        job->controllerView = ViewState{0, 0, 800, 800};
        job->auxiliaryView = ViewState{0, 0, 800, 800};
        // Each row holds controller x and y, then auxiliary x and y. The job takes the first
        // `pairs` rows, so `pairs` may be at most six. Pairs are numbered from 1, with a last
        // field of 0 on the controller point and 1 on the auxiliary point.
        const int at[6][4] = {{300, 300, 250, 250}, {500, 300, 550, 250}, {500, 500, 550, 550},
                              {300, 500, 250, 550}, {400, 200, 400, 100}, {200, 400, 100, 400}};
        for (size_t k = 0; k < pairs; ++k) {
            const int32_t number = static_cast<int32_t>(k + 1);
            job->pairs.push_back(
                PointPairCopy{{at[k][0], at[k][1], number, 0}, {at[k][2], at[k][3], number, 1}});
        }
        return job;
    }

    // Runs the thread and collects what reaches the handler.
    void Run(std::unique_ptr<PointTableJob> job)
    {
        Receiver handler;
        handler.Bind(wxEventTypeTag<wxCommandEvent>(EVT_POINT_TABLE_GENERATED),
                     [this](wxCommandEvent& event) {
                         // ExtraLong carries the result code and the client data carries the
                         // buffer, which from here on belongs to the fixture.
                         results.push_back(ValueToCode(event.GetExtraLong()));
                         buffers.push_back(static_cast<PointTableBuffer*>(event.GetClientData()));
                     });
        // Start takes ownership of the generator. A failing ASSERT only leaves this helper, so the
        // test then finds results empty.
        ASSERT_TRUE(
            CPointTableGenerator::Start(std::make_unique<CPointTableGenerator>(&handler, std::move(job))));
        // The detached thread is gone once its event is queued and it returned;
        // a second event would come before that.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (results.empty() && std::chrono::steady_clock::now() < deadline) {
            handler.Deliver();
            wxMilliSleep(1);
        }
        // Fifty more rounds of about 1 ms follow the first result.
        for (int i = 0; i < 50; ++i) {
            handler.Deliver();
            wxMilliSleep(1);
        }
    }
    void TearDown() override
    {
        // Frees every buffer delivered, including the empty one a failed run still sends.
        for (PointTableBuffer* b : buffers)
            FreePointTableBuffer(b);
    }
    std::vector<int32_t> results;
    std::vector<PointTableBuffer*> buffers;
};

// Three pairs are too few. The result is -1, and a buffer still arrives, with size 0 and no data.
TEST_F(Generation, ThreePairsFailWithAnEmptyBuffer)
{
    Run(MakeJob(3));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], -1);
    ASSERT_NE(buffers[0], nullptr);
    EXPECT_EQ(buffers[0]->size, 0u);
    EXPECT_EQ(buffers[0]->data, nullptr);
}

// pictureWidth 0 would be the divisor of the centre scaling, so the run reports
// MAPPEL_WRAPPER_BAD_CAMERA instead.
TEST_F(Generation, NoPictureWidthFailsInsteadOfDividing)
{
    auto job = MakeJob(4);
    job->controller.pictureWidth = 0;
    Run(std::move(job));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], MAPPEL_WRAPPER_BAD_CAMERA);
    EXPECT_EQ(buffers[0]->data, nullptr);
}

TEST_F(Generation, FourPairsGiveATableTheLibraryAccepts)
{
    Run(MakeJob(4));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0], 0);
    PointTableBuffer* table = buffers[0];
    // The table is 640404 bytes, and one zero byte lies just past its end at index 640404.
    ASSERT_EQ(table->size, 640404u);
    EXPECT_EQ(table->data[640404], 0);
    const uint8_t signature[4] = {0xFF, 0x56, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(table->data, signature, 4), 0);
    wxString path = wxFileName::CreateTempFileName("table");
    FILE* file = fopen(path.utf8_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(table->data, 1, table->size, file), table->size);
    fclose(file);
    // error starts at -1, so a 0 afterwards shows that the verifier wrote it.
    int32_t error = -1;
    EXPECT_EQ(Mappel_VerifyMappingTableFile(path.utf8_str(), &error), 0);
    EXPECT_EQ(error, 0);
    wxRemoveFile(path);
}

// A single pair is too few for FindMappingPoint, which returns -1.
TEST(MappelWrapperTest, FindMappingPointRefusesTooFewPairs)
{
    Camera controller, auxiliary;
    MakeFisheye(controller.entry);
    auxiliary.entry->maxTilt = 90;
    CMappelWrapper wrapper(controller.entry, wxSize(800, 800), auxiliary.entry, wxSize(800, 800));
    const PointPairList one = {{{300, 300, 1, 0}, {310, 290, 1, 1}}};
    int32_t x = 7, y = 7;
    EXPECT_EQ(wrapper.FindMappingPoint(one, 300, 300, &x, &y, 1, 0), -1);
}

}  // namespace
