// Camera records: MAC text, records made by address, the result copy, freeing.
#include "CameraRecord.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <cstring>

namespace {

// Flag 1 gives dash-separated pairs. Flags 0 and 2 both give the bare twelve digits. Hex digits
// are always upper case, even for input bytes such as 0xab.
TEST(CameraRecord, FormatMac)
{
    const struct {
        uint8_t mac[6];
        int flag;
        const char* expected;
    } rows[] = {
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 1, "00-1A-2B-3C-4D-5E"},
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 0, "001A2B3C4D5E"},
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 2, "001A2B3C4D5E"},
        {{0, 0, 0, 0, 0, 0}, 1, "00-00-00-00-00-00"},
        {{0xFF, 0xFE, 0xab, 0x01, 0x10, 0x9c}, 1, "FF-FE-AB-01-10-9C"},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
        EXPECT_EQ(FormatMac(rows[i].mac, rows[i].flag), wxString(rows[i].expected)) << "row " << i;
    }
}

TEST(CameraRecord, RecordByAddressIsZeroButIpAndPort)
{
    // Apart from the address and port, the record must be all zero bytes. The memcmp below checks
    // this against a value-initialised record.
    DiscoveryRecord* record = NewDiscoveryRecordForAddress("192.168.100.200", 8080);
    EXPECT_STREQ(record->ipAddress, "192.168.100.200");
    EXPECT_EQ(record->httpPort, 8080);

    DiscoveryRecord expected = {};
    // The 16 bytes are the 15 characters of the address plus its NUL.
    std::memcpy(expected.ipAddress, "192.168.100.200", 16);
    expected.httpPort = 8080;
    EXPECT_EQ(std::memcmp(record, &expected, sizeof(DiscoveryRecord)), 0);
    delete record;
}

// A 24-character address is cut to one byte less than the field, which keeps room for the NUL. The
// fields after it stay empty.
TEST(CameraRecord, RecordByAddressCutsAnOverlongIp)
{
    DiscoveryRecord* record = NewDiscoveryRecordForAddress("123456789012345678901234", 80);
    EXPECT_EQ(std::strlen(record->ipAddress), sizeof(record->ipAddress) - 1);
    EXPECT_EQ(record->modelName[0], '\0');
    delete record;
}

TEST(CameraRecord, NewEntryIsZeroed)
{
    // A new entry has null pointers, empty strings and zero numbers, so freeing it straight away
    // releases nothing else.
    CameraEntry* entry = NewCameraEntry();
    EXPECT_EQ(entry->discoveryRecord, nullptr);
    EXPECT_EQ(entry->snapshot, nullptr);
    EXPECT_EQ(entry->hostName[0], '\0');
    EXPECT_EQ(entry->type, 0);
    EXPECT_EQ(entry->pan, 0.0);
    EXPECT_EQ(entry->snapshotMode, 0);
    FreeCameraEntry(entry);
}

// The picture's data is shared with a copy here, so its count shows that the
// entry let go of its picture; that the record goes too, LSan checks.
TEST(CameraRecord, FreeTakesRecordAndPicture)
{
    CameraEntry* entry = NewCameraEntry();
    entry->discoveryRecord = NewDiscoveryRecord();
    entry->snapshot = new wxImage(8, 6);
    // The copy shares the image data, so the reference count is 2 while the entry holds its
    // picture.
    wxImage copy = *entry->snapshot;
    ASSERT_EQ(copy.GetRefData()->GetRefCount(), 2);
    FreeCameraEntry(entry);
    // A count of 1 after the free shows that the entry's wxImage was deleted. The copy still owns
    // valid pixels.
    EXPECT_EQ(copy.GetRefData()->GetRefCount(), 1);
    EXPECT_EQ(copy.GetWidth(), 8);
    // Freeing a null entry must do nothing.
    FreeCameraEntry(nullptr);
}

// "own" is an entry known by address, with credentials and connection state. "read" holds what was
// read from the camera: identity, picture geometry and pan/tilt limits. Its user, status, https,
// type and mode differ from own's, so each check shows which side a field came from.
class CopyCameraInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        own = NewCameraEntry();
        own->discoveryRecord = NewDiscoveryRecordForAddress("10.0.0.5", 80);
        std::memcpy(own->user, "root", 5);
        std::memcpy(own->password, "secret", 7);
        own->status = CAMERA_STATUS_CONNECTING;
        own->lastResult = -5;
        own->httpsEnabled = 1;
        own->httpsPort = 443;
        own->type = 1;
        own->snapshotMode = 2;

        read = NewCameraEntry();
        read->discoveryRecord = NewDiscoveryRecord();
        // 17 bytes copy the text and its NUL.
        std::memcpy(read->discoveryRecord->firmwareVersion, "FE9391-EHV-0100a", 17);
        const uint8_t mac[6] = {0x00, 0x02, 0xD1, 0x11, 0x22, 0x33};
        std::memcpy(read->discoveryRecord->mac, mac, 6);
        std::memcpy(read->discoveryRecord->modelName, "FE9391-EHV", 11);
        std::memcpy(read->hostName, "lobby", 6);
        read->role = 1;
        read->flip = 1;
        read->mirror = 1;
        read->pictureWidth = 1920;
        read->centerX = 960;
        read->centerY = 540;
        read->radius = 500;
        read->minPan = -180;
        read->maxPan = 180;
        read->minTilt = -90;
        read->maxTilt = 0;
        read->panoramaSupported = 1;
        read->pan = 12.5;
        read->tilt = -45.0;
        std::memcpy(read->user, "other", 6);
        read->status = CAMERA_STATUS_INFO_READ;
        read->httpsEnabled = 0;
        read->type = 0;
        read->snapshotMode = 1;
    }

    void TearDown() override
    {
        FreeCameraEntry(own);
        FreeCameraEntry(read);
    }

    CameraEntry* own = nullptr;
    CameraEntry* read = nullptr;
};

TEST_F(CopyCameraInfoTest, TakesTheReadValuesAndKeepsTheRest)
{
    // CopyCameraInfo takes the values read from the camera and leaves own's credentials, status,
    // lastResult, HTTPS settings, type and snapshot mode as they were.
    CopyCameraInfo(own, read);
    EXPECT_STREQ(own->hostName, "lobby");
    EXPECT_EQ(own->role, 1);
    EXPECT_EQ(own->flip, 1);
    EXPECT_EQ(own->mirror, 1);
    EXPECT_EQ(own->pictureWidth, 1920);
    EXPECT_EQ(own->centerX, 960);
    EXPECT_EQ(own->centerY, 540);
    EXPECT_EQ(own->radius, 500);
    EXPECT_EQ(own->minPan, -180);
    EXPECT_EQ(own->maxPan, 180);
    EXPECT_EQ(own->minTilt, -90);
    EXPECT_EQ(own->maxTilt, 0);
    EXPECT_EQ(own->panoramaSupported, 1);
    EXPECT_EQ(own->pan, 12.5);
    EXPECT_EQ(own->tilt, -45.0);

    EXPECT_STREQ(own->user, "root");
    EXPECT_STREQ(own->password, "secret");
    EXPECT_EQ(own->status, CAMERA_STATUS_CONNECTING);
    EXPECT_EQ(own->lastResult, -5);
    EXPECT_EQ(own->httpsEnabled, 1);
    EXPECT_EQ(own->httpsPort, 443);
    EXPECT_EQ(own->type, 1);
    EXPECT_EQ(own->snapshotMode, 2);

    // A camera known only by address learns its identity from the camera.
    EXPECT_STREQ(own->discoveryRecord->firmwareVersion, "FE9391-EHV-0100a");
    EXPECT_EQ(FormatMac(own->discoveryRecord->mac, 1), wxString("00-02-D1-11-22-33"));
    EXPECT_STREQ(own->discoveryRecord->modelName, "FE9391-EHV");
    // The address is own's and is kept. Only the identity fields come over.
    EXPECT_STREQ(own->discoveryRecord->ipAddress, "10.0.0.5");
}

// When own already has a firmware text, the whole identity stays. The MAC stays zero and the model
// empty, even though read has both.
TEST_F(CopyCameraInfoTest, KeepsAKnownIdentity)
{
    std::memcpy(own->discoveryRecord->firmwareVersion, "SD9364-EHL-0200", 16);
    CopyCameraInfo(own, read);
    EXPECT_STREQ(own->discoveryRecord->firmwareVersion, "SD9364-EHL-0200");
    EXPECT_EQ(FormatMac(own->discoveryRecord->mac, 1), wxString("00-00-00-00-00-00"));
    EXPECT_EQ(own->discoveryRecord->modelName[0], '\0');
}

// Without a record on the read side, the plain values still copy, and own's record stays as it
// was.
TEST_F(CopyCameraInfoTest, WithoutRecordsCopiesOnlyValues)
{
    delete read->discoveryRecord;
    read->discoveryRecord = nullptr;
    CopyCameraInfo(own, read);
    EXPECT_STREQ(own->hostName, "lobby");
    EXPECT_EQ(own->discoveryRecord->firmwareVersion[0], '\0');
}

}  // namespace
