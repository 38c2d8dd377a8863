// The calibration file headless: the exact bytes the writer makes, reading
// them back, the files the reader must refuse, failed saves, a comma locale.
#include "CalibrationFile.h"
#include "FileOpener.h"
#include "SysUtility.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Tests the calibration file writer and reader without a user interface. CFileSaver writes two
// cameras' settings and point pairs, and the tests compare its bytes with a fixed text, read them
// back with ReadCalibrationFile and check which files the reader refuses. A Camera bundles an
// entry, its discovery record and its points, so one constructor call builds what the saver takes;
// the fixture's Save turns two of them into a file inside a fresh temporary folder that TearDown
// removes. PointsText, CameraText and FileText build by hand the texts the writer would never
// make. Further tests cover failed saves, work the writer must refuse, a comma decimal locale and
// the error texts CFileOpener gives for return codes.
struct Camera {
    CameraEntry entry;
    // Value-initialised, so every field the constructor does not set starts at zero.
    DiscoveryRecord record{};
    // Owns the point records that points refers to, so it must not reallocate once points has been
    // filled.
    std::vector<PointRecord> storage;
    // Holds pointers into storage; they are appended only after storage is complete, so no later
    // push_back can move the records under them.
    CPointList points;

    // entry.discoveryRecord and every pointer in points refer to this object's own members, so a
    // Camera has to stay where it was built. Point IDs run from 1 in the order of xy, and camera
    // is stored unchanged in each point (0 or 1 in these tests).
    Camera(const char* ip, uint16_t port, const uint8_t (&mac)[6], const std::vector<std::pair<int, int>>& xy,
           int camera)
    {
        // Bounded by the field's size, so the ip text is cut to fit ipAddress rather than written
        // past it.
        SysUtility_Strncpy(record.ipAddress, ip, sizeof(record.ipAddress));
        record.httpPort = port;
        memcpy(record.mac, mac, 6);
        entry.discoveryRecord = &record;
        storage.reserve(xy.size());
        for (size_t i = 0; i < xy.size(); ++i) {
            storage.push_back(PointRecord{xy[i].first, xy[i].second, static_cast<int32_t>(i + 1), camera});
        }
        for (PointRecord& p : storage)
            points.Append(&p);
    }
    // Clears the entry's pointer to record, a member of this same object, before the members
    // themselves are destroyed.
    ~Camera() { entry.discoveryRecord = nullptr; }
};

// What the saver takes: the two cameras' points side by side as pairs.
PointPairList PairsOf(const Camera& controller, const Camera& auxiliary)
{
    PointPairList pairs;
    // Pairs the k-th points of both cameras and stops at the shorter list, so two empty lists give
    // an empty PointPairList.
    for (size_t k = 0; k < controller.storage.size() && k < auxiliary.storage.size(); ++k)
        pairs.push_back(PointPairCopy{controller.storage[k], auxiliary.storage[k]});
    return pairs;
}

// The two MACs differ only in the last byte; the writer prints each as the 12 upper-case hex
// digits seen in kExample.
const uint8_t kControllerMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const uint8_t kAuxiliaryMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};

// Binary mode keeps the CRLF line ends exactly as they are on disk. A file that cannot be opened
// yields an empty string.
std::string ReadAll(const wxString& path)
{
    std::ifstream in(path.ToStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The example, line by line; the panorama block is lines 40-44.
const char* const kExample[] = {"<CalibrationFile>",
                                "<Camera Type='0'>",
                                "<IP>192.168.0.10</IP>",
                                "<Port>80</Port>",
                                "<MAC>001A2B3C4D5E</MAC>",
                                "<Points>",
                                "<Point ID='1'>",
                                "<X>812</X>",
                                "<Y>455</Y>",
                                "</Point>",
                                "<Point ID='2'>",
                                "<X>1104</X>",
                                "<Y>610</Y>",
                                "</Point>",
                                "<Point ID='3'>",
                                "<X>640</X>",
                                "<Y>980</Y>",
                                "</Point>",
                                "</Points>",
                                "</Camera>",
                                "<Camera Type='1'>",
                                "<IP>192.168.0.11</IP>",
                                "<Port>8080</Port>",
                                "<MAC>001A2B3C4D5F</MAC>",
                                "<Points>",
                                "<Point ID='1'>",
                                "<X>301</X>",
                                "<Y>122</Y>",
                                "</Point>",
                                "<Point ID='2'>",
                                "<X>560</X>",
                                "<Y>240</Y>",
                                "</Point>",
                                "<Point ID='3'>",
                                "<X>150</X>",
                                "<Y>388</Y>",
                                "</Point>",
                                "</Points>",
                                "</Camera>",
                                "<PointForGetSnapshot>",
                                "<PanAngle>12.500000</PanAngle>",
                                "<TiltAngle>-30.000000</TiltAngle>",
                                "</PointForGetSnapshot>",
                                "<GetSnapshotMode>1</GetSnapshotMode>",
                                "</CalibrationFile>"};

// Appends CRLF after every line, the last one included. Without panorama it drops zero-based
// entries 39 to 43, the snapshot point block and GetSnapshotMode, so 40 of the 45 lines remain.
std::string Lines(bool panorama)
{
    std::string s;
    for (size_t i = 0; i < sizeof(kExample) / sizeof(kExample[0]); ++i) {
        if (!panorama && i >= 39 && i <= 43)
            continue;
        s += std::string(kExample[i]) + "\r\n";
    }
    return s;
}

// The names SaveGoldenFiles writes under, which are also the names of the fuzz seed files.
const char* const kGoldenFiles[] = {"pano.clf", "plain.clf", "empty.clf"};

// Every test gets its own empty folder, so a count of the files in it reflects only what that test
// wrote.
class CalibrationFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // CreateTempFileName makes a uniquely named file; removing it frees that name for the
        // directory made next.
        folder = wxFileName::CreateTempFileName("quillmap-clf");
        wxRemoveFile(folder);
        ASSERT_TRUE(wxFileName::Mkdir(folder));
        // The trailing slash lets file names be appended directly.
        folder += "/";
    }
    void TearDown() override { wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE); }

    // pano.clf, plain.clf and empty.clf into the folder.
    bool SaveGoldenFiles()
    {
        // The && chain stops at the first save that fails.
        return Save(folder + "pano.clf", true) && Save(folder + "plain.clf", false) &&
               Save(folder + "empty.clf", false, true);
    }

    // Without points: the work after every pair was deleted again.
    bool Save(const wxString& path, bool panorama, bool noPoints = false)
    {
        using Points = std::vector<std::pair<int, int>>;
        // Both cameras get fixed addresses, ports 80 and 8080 and three points each, or no points
        // at all with noPoints.
        Camera controller("192.168.0.10", 80, kControllerMac,
                          noPoints ? Points{} : Points{{812, 455}, {1104, 610}, {640, 980}}, 0);
        Camera auxiliary("192.168.0.11", 8080, kAuxiliaryMac,
                         noPoints ? Points{} : Points{{301, 122}, {560, 240}, {150, 388}}, 1);
        auxiliary.entry.panoramaSupported = panorama ? 1 : 0;
        // The snapshot values are set on the auxiliary entry either way; only panoramaSupported
        // decides whether they reach the file.
        auxiliary.entry.pan = 12.5;
        auxiliary.entry.tilt = -30;
        auxiliary.entry.snapshotMode = 1;
        CFileSaver saver(path);
        return saver.Save(&controller.entry, &auxiliary.entry, PairsOf(controller, auxiliary));
    }

    wxString folder;
};

TEST_F(CalibrationFileTest, GoldenFilesAreByteExact)
{
    ASSERT_TRUE(Save(folder + "pano.clf", true));
    EXPECT_EQ(ReadAll(folder + "pano.clf"), Lines(true));
    ASSERT_TRUE(Save(folder + "plain.clf", false));
    std::string plain = ReadAll(folder + "plain.clf");
    EXPECT_EQ(plain, Lines(false));
    // Searching again from at + 2 counts each CRLF pair once; 40 is the 45 example lines less the
    // 5 panorama lines.
    size_t lineEnds = 0;
    for (size_t at = plain.find("\r\n"); at != std::string::npos; at = plain.find("\r\n", at + 2))
        ++lineEnds;
    EXPECT_EQ(lineEnds, 40u);
    // 19 is the 17 characters of the root tag plus CR and LF, so the file begins directly with the
    // root element.
    EXPECT_EQ(plain.compare(0, 19, "<CalibrationFile>\r\n"), 0);  // no BOM, no declaration

    ASSERT_TRUE(Save(folder + "empty.clf", false, true));
    std::string empty = ReadAll(folder + "empty.clf");
    // Without points each camera still gets an empty Points element right after its MAC.
    EXPECT_NE(empty.find("<MAC>001A2B3C4D5E</MAC>\r\n<Points>\r\n</Points>\r\n</Camera>\r\n"),
              std::string::npos);
    EXPECT_NE(empty.find("<MAC>001A2B3C4D5F</MAC>\r\n<Points>\r\n</Points>\r\n</Camera>\r\n"),
              std::string::npos);

    // Each opens again.
    for (const char* name : kGoldenFiles) {
        std::string bytes = ReadAll(folder + name);
        CalibrationFileContent content;
        EXPECT_EQ(ReadCalibrationFile(bytes.data(), bytes.size(), &content), 0) << name;
    }
}

// The fuzzer starts from these files; they must stay what the writer makes.
TEST_F(CalibrationFileTest, FuzzSeedsAreTheGoldenFiles)
{
    ASSERT_TRUE(SaveGoldenFiles());
    for (const char* name : kGoldenFiles) {
        // VM_CLF_SEEDS names the seed directory; an empty read means a missing seed and stops
        // before the comparison.
        std::string seed = ReadAll(wxString(VM_CLF_SEEDS "/") + name);
        ASSERT_FALSE(seed.empty()) << name;
        EXPECT_EQ(seed, ReadAll(folder + name)) << name;
    }
}

// xmllint is the outside judge of well-formedness.
TEST_F(CalibrationFileTest, GoldenFilesAreWellFormedForXmllint)
{
    ASSERT_TRUE(SaveGoldenFiles());
    for (const char* name : kGoldenFiles) {
        std::string command =
            std::string(VM_XMLLINT_PATH) + " --noout '" + (folder + name).ToStdString() + "'";
        EXPECT_EQ(system(command.c_str()), 0) << name;
    }
}

TEST_F(CalibrationFileTest, ACommaLocaleStillWritesAPoint)
{
    // The name is copied because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    std::string saved = setlocale(LC_NUMERIC, nullptr);
    // Only LC_NUMERIC changes, so only the formatting of numbers is affected.
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char probe[16];
    // Proves the locale really writes a comma; otherwise the save below would test nothing.
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
    bool written = Save(folder + "de.clf", true);
    CalibrationFileContent content;
    std::string bytes = ReadAll(folder + "de.clf");
    int32_t r = ReadCalibrationFile(bytes.data(), bytes.size(), &content);
    // Restored before any ASSERT, since a failing ASSERT returns from the test and would leave the
    // comma locale in place for later tests.
    setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(written);
    // Byte-identical output means 12.500000 and -30.000000 were written with a point despite the
    // locale.
    EXPECT_EQ(bytes, Lines(true));
    ASSERT_EQ(r, 0);
    EXPECT_EQ(content.pan, 12.5);
    EXPECT_EQ(content.tilt, -30.0);
}

TEST_F(CalibrationFileTest, RoundTripGivesBackWhatWasSaved)
{
    ASSERT_TRUE(Save(folder + "a.clf", true));
    std::string bytes = ReadAll(folder + "a.clf");
    CalibrationFileContent c;
    ASSERT_EQ(ReadCalibrationFile(bytes.data(), bytes.size(), &c), 0);
    EXPECT_STREQ(c.controller.ip, "192.168.0.10");
    EXPECT_EQ(c.controller.port, 80);
    EXPECT_STREQ(c.controller.mac, "001A2B3C4D5E");
    // The Type attributes give 0 for the controller and 1 for the auxiliary.
    EXPECT_EQ(c.controller.type, 0);
    EXPECT_STREQ(c.auxiliary.ip, "192.168.0.11");
    EXPECT_EQ(c.auxiliary.port, 8080);
    EXPECT_STREQ(c.auxiliary.mac, "001A2B3C4D5F");
    EXPECT_EQ(c.auxiliary.type, 1);
    ASSERT_EQ(c.controller.points.size(), 3u);
    ASSERT_EQ(c.auxiliary.points.size(), 3u);
    // Index 1 is the second point, whose ID is 2.
    EXPECT_EQ(c.controller.points[1].id, 2);
    EXPECT_EQ(c.controller.points[1].x, 1104);
    EXPECT_EQ(c.controller.points[1].y, 610);
    EXPECT_EQ(c.auxiliary.points[2].x, 150);
    EXPECT_EQ(c.auxiliary.points[2].y, 388);
    EXPECT_TRUE(c.hasSnapshotPoint);
    EXPECT_EQ(c.pan, 12.5);
    EXPECT_EQ(c.tilt, -30.0);
    EXPECT_EQ(c.snapshotMode, 1);

    ASSERT_TRUE(Save(folder + "b.clf", false));
    bytes = ReadAll(folder + "b.clf");
    // c still holds the panorama file's values, so the checks below show the reader resets pan and
    // tilt to -1 and snapshotMode to 0 when the file has no snapshot block.
    ASSERT_EQ(ReadCalibrationFile(bytes.data(), bytes.size(), &c), 0);
    EXPECT_FALSE(c.hasSnapshotPoint);
    EXPECT_EQ(c.pan, -1.0);
    EXPECT_EQ(c.tilt, -1.0);
    EXPECT_EQ(c.snapshotMode, 0);
}

// IDs run from firstId, while X and Y both equal the index from 0; PointsText(2, 5), for example,
// gives IDs 5 and 6 with coordinates 0 and 1.
std::string PointsText(int count, int firstId = 1)
{
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += "<Point ID='" + std::to_string(firstId + i) + "'>\r\n<X>" + std::to_string(i) + "</X>\r\n<Y>" +
             std::to_string(i) + "</Y>\r\n</Point>\r\n";
    }
    return s;
}

// ip is a whole element with its line end, so passing an empty string leaves the IP element out;
// mac and port are only the texts inside their tags.
std::string CameraText(int type, const std::string& points, const std::string& ip = "<IP>127.0.0.1</IP>\r\n",
                       const std::string& mac = "001A2B3C4D5E", const std::string& port = "80")
{
    return "<Camera Type='" + std::to_string(type) + "'>\r\n" + ip + "<Port>" + port + "</Port>\r\n<MAC>" +
           mac + "</MAC>\r\n<Points>\r\n" + points + "</Points>\r\n</Camera>\r\n";
}

std::string FileText(const std::string& cameras)
{
    return "<CalibrationFile>\r\n" + cameras + "</CalibrationFile>\r\n";
}

struct RefusedCase {
    const char* name;
    std::string text;
    bool readerCode;  // the XML reader's own code rather than the content check's
};

TEST(CalibrationFileReader, RefusesBrokenAndForeignFiles)
{
    const std::string two = PointsText(2);
    // Cases marked true fail inside the XML reader (block counts, the point limit, a missing
    // element, syntax); the others parse and are then refused by the content check. "IDs past the
    // count" gives IDs 5 and 6 to a camera with two points.
    const RefusedCase cases[] = {
        {"three Camera blocks", FileText(CameraText(0, two) + CameraText(1, two) + CameraText(1, two)), true},
        {"one Camera block", FileText(CameraText(0, two)), true},
        {"257 points", FileText(CameraText(0, PointsText(257)) + CameraText(1, PointsText(257))), true},
        {"missing IP", FileText(CameraText(0, two, "") + CameraText(1, two)), true},
        {"foreign XML", "<html><body>hello</body></html>", true},
        {"truncated", FileText(CameraText(0, two) + CameraText(1, two)).substr(0, 150), true},
        {"empty", "", true},
        {"Type 1 then 0", FileText(CameraText(1, two) + CameraText(0, two)), false},
        {"Type 0 twice", FileText(CameraText(0, two) + CameraText(0, two)), false},
        {"duplicate IDs", FileText(CameraText(0, PointsText(1) + PointsText(1)) + CameraText(1, two)), false},
        {"IDs from 0", FileText(CameraText(0, PointsText(2, 0)) + CameraText(1, two)), false},
        {"IDs past the count", FileText(CameraText(0, PointsText(2, 5)) + CameraText(1, two)), false},
        {"unequal counts", FileText(CameraText(0, PointsText(3)) + CameraText(1, two)), false},
        {"IP not an address", FileText(CameraText(0, two, "<IP>cam/../x</IP>\r\n") + CameraText(1, two)),
         false},
        {"MAC not hex",
         FileText(CameraText(0, two, "<IP>127.0.0.1</IP>\r\n", "00:1A:2B:3C") + CameraText(1, two)), false},
        {"port 0",
         FileText(CameraText(0, two, "<IP>127.0.0.1</IP>\r\n", "001A2B3C4D5E", "0") + CameraText(1, two)),
         false},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationFileContent content;
        content.controller.port = 1234;  // a failed read leaves the record alone
        int32_t r = ReadCalibrationFile(c.text.data(), c.text.size(), &content);
        // Every refusal is a negative code, whichever stage refused it.
        EXPECT_LT(r, 0);
        if (c.readerCode) {
            EXPECT_NE(r, CALIBRATION_FILE_E_CONTENT);
        } else {
            EXPECT_EQ(r, CALIBRATION_FILE_E_CONTENT);
        }
        EXPECT_EQ(content.controller.port, 1234);
        // Every one of these codes counts as a file error for CFileOpener.
        EXPECT_TRUE(CFileOpener::IsFileError(r));
    }
    // The limits themselves are fine.
    std::string full = FileText(CameraText(0, PointsText(256)) + CameraText(1, PointsText(256)));
    CalibrationFileContent content;
    // 256 points per camera is accepted; the 257-point case above is the first one refused.
    EXPECT_EQ(ReadCalibrationFile(full.data(), full.size(), &content), 0);
    EXPECT_EQ(content.auxiliary.points.size(), 256u);
}

struct FieldCase {
    const char* name;
    std::string ip;
    std::string mac;
    // Whether the file is expected to open.
    bool opens;
};

// The reader keeps a string field's size - 1 characters; a longer text must
// not pass as the shorter one it was cut to.
TEST(CalibrationFileReader, TextsLongerThanTheirFieldAreRefusedNotCut)
{
    const std::string mac = "001A2B3C4D5E";
    // An IP of 15 characters is the longest that opens; 16, 17 and 1000 are refused, and so are
    // MACs of 18 and 1000 digits against the normal 12. The 1000-character IP is 15 + 985, the MAC
    // 12 + 988.
    const FieldCase cases[] = {
        {"IP of 16", "192.168.100.1001", mac, false},
        {"IP of 17", "192.168.100.10019", mac, false},
        {"IP of 1000", "192.168.100.100" + std::string(985, '1'), mac, false},
        {"MAC of 18", "192.168.0.10", mac + "001A2B", false},
        {"MAC of 1000", "192.168.0.10", mac + std::string(988, 'F'), false},
        {"IP at its limit", "192.168.100.100", mac, true},
    };
    const std::string two = PointsText(2);
    // Each case is tried as the controller's values and then as the auxiliary's, with the other
    // camera left normal.
    for (int camera : {0, 1}) {
        for (const FieldCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (camera == 0 ? " (controller)" : " (auxiliary)"));
            std::string odd = CameraText(camera, two, "<IP>" + c.ip + "</IP>\r\n", c.mac);
            std::string text = FileText(camera == 0 ? odd + CameraText(1, two) : CameraText(0, two) + odd);
            CalibrationFileContent content;
            int32_t r = ReadCalibrationFile(text.data(), text.size(), &content);
            if (c.opens) {
                ASSERT_EQ(r, 0);
                // The full 15-character IP comes back unshortened.
                EXPECT_EQ(std::string(camera == 0 ? content.controller.ip : content.auxiliary.ip), c.ip);
                continue;
            }
            EXPECT_EQ(r, CALIBRATION_FILE_E_CONTENT);
            // Over-long fields give the same text as any other content refusal.
            EXPECT_EQ(CFileOpener::GetErrorText(r, nullptr),
                      "The file is not a valid calibration file.\nReturn code : 80350100.");
        }
    }
}

TEST_F(CalibrationFileTest, AFailedSaveKeepsTheOldFile)
{
    // A plain file first, so the later panorama save to the same path would have changed its bytes
    // had it succeeded.
    ASSERT_TRUE(Save(folder + "keep.clf", false));
    std::string before = ReadAll(folder + "keep.clf");
    // Writes past 64 bytes fail (EFBIG) instead of raising SIGXFSZ.
    struct rlimit saved;
    // The current limits are saved so they can be restored exactly.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 bytes is less than either file, so writing the new file fails partway.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = Save(folder + "keep.clf", true);
    // The limit and the signal apply to the whole process, so both are restored before the checks,
    // letting later tests write normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(written);
    // The failed save leaves the earlier plain file's bytes untouched.
    EXPECT_EQ(ReadAll(folder + "keep.clf"), before);
    wxArrayString left;
    wxDir::GetAllFiles(folder, &left);
    EXPECT_EQ(left.size(), 1u);  // no temporary file stays behind

    // A path whose folder does not exist fails as well.
    EXPECT_FALSE(Save(folder + "no/such/folder/x.clf", false));
}

struct UnsavableCase {
    const char* name;
    int camera;  // whose values are odd
    const char* ip;
    uint16_t port;
    // When true, the odd camera's entry has its discovery record removed.
    bool noRecord;
    size_t points;  // the odd camera's point count; the other has 3
};

// What the opener would refuse is never written, so the file at the path
// stays the last one that can be opened again.
TEST_F(CalibrationFileTest, WorkTheOpenerWouldRefuseIsNotSaved)
{
    // Port 0, an empty IP, a missing record, zero-padded address parts, an IP of 16 or 19
    // characters and a host name are all refused before anything is written.
    const UnsavableCase cases[] = {
        {"port 0", 0, "192.168.0.10", 0, false, 3},
        {"auxiliary port 0", 1, "192.168.0.11", 0, false, 3},
        {"empty IP", 0, "", 80, false, 3},
        {"no camera record", 1, "", 0, true, 3},
        {"leading zeros", 0, "192.168.000.010", 80, false, 3},
        {"IP longer than its field", 1, "192.168.100.1001", 80, false, 3},
        {"IP of 19", 0, "192.168.100.1001234", 80, false, 3},
        {"host name", 0, "camera.local", 80, false, 3},
    };
    const std::vector<std::pair<int, int>> three = {{812, 455}, {1104, 610}, {640, 980}};
    for (const UnsavableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString path = folder + "good.clf";
        // The good file is rewritten each round, so before always holds a file the reader opens.
        ASSERT_TRUE(Save(path, true));
        const std::string before = ReadAll(path);
        // The odd camera gets the first c.points of the three points.
        std::vector<std::pair<int, int>> odd(three.begin(), three.begin() + c.points);
        Camera controller(c.camera == 0 ? c.ip : "192.168.0.10", c.camera == 0 ? c.port : 80, kControllerMac,
                          c.camera == 0 ? odd : three, 0);
        Camera auxiliary(c.camera == 1 ? c.ip : "192.168.0.11", c.camera == 1 ? c.port : 8080, kAuxiliaryMac,
                         c.camera == 1 ? odd : three, 1);
        if (c.noRecord)
            (c.camera == 0 ? controller : auxiliary).entry.discoveryRecord = nullptr;
        CFileSaver saver(path);
        EXPECT_FALSE(saver.Save(&controller.entry, &auxiliary.entry, PairsOf(controller, auxiliary)));
        EXPECT_EQ(ReadAll(path), before);
        wxArrayString left;
        wxDir::GetAllFiles(folder, &left);
        EXPECT_EQ(left.size(), 1u);  // no temporary file either
    }
    // Nor is a new file made for such work.
    Camera controller("192.168.0.10", 0, kControllerMac, three, 0);
    Camera auxiliary("192.168.0.11", 8080, kAuxiliaryMac, three, 1);
    CFileSaver saver(folder + "new.clf");
    EXPECT_FALSE(saver.Save(&controller.entry, &auxiliary.entry, PairsOf(controller, auxiliary)));
    EXPECT_FALSE(wxFileName::FileExists(folder + "new.clf"));
}

TEST(CalibrationFileErrors, TextsNameTheFileOrTheCamera)
{
    // errno 2 is ENOENT on POSIX; its text gives no return code.
    EXPECT_EQ(CFileOpener::GetErrorText(2, nullptr),
              "Cannot find the file.\nPlease check the file name and then try again.");
    // errno 13 is EACCES; the return code is printed in hexadecimal, so 13 appears as D, just as
    // 0x80090008 appears as 80090008.
    EXPECT_EQ(CFileOpener::GetErrorText(13, nullptr),
              wxString("Cannot read the file.\n") + strerror(13) + "\nReturn code : D.");
    EXPECT_EQ(CFileOpener::GetErrorText(CALIBRATION_FILE_E_CONTENT, nullptr),
              "The file is not a valid calibration file.\nReturn code : 80350100.");
    EXPECT_EQ(CFileOpener::GetErrorText(XMLREADER_E_SYNTAX, nullptr),
              "The file is not a valid calibration file.\nReturn code : 80350005.");
    CameraEntry entry;
    DiscoveryRecord record{};
    SysUtility_Strncpy(record.ipAddress, "127.0.0.5", sizeof(record.ipAddress));
    // With no discovery record the camera text carries no address.
    EXPECT_EQ(CFileOpener::GetErrorText(static_cast<int32_t>(0x80090008), &entry),
              "Cannot connect to the camera.\nReturn code : 80090008.");
    // With a record, texts about the camera add its IP in parentheses.
    entry.discoveryRecord = &record;
    // Out of memory is neither the file's fault nor the camera's.
    EXPECT_EQ(CFileOpener::GetErrorText(SYS_E_NO_MEMORY, &entry),
              "Not enough memory to open the file.\nReturn code : 80000002.");
    // This code's text also carries an HTTP status line between the message and the return code.
    EXPECT_EQ(CFileOpener::GetErrorText(static_cast<int32_t>(0x80070083), &entry),
              "Cannot connect to the camera. (127.0.0.5)\n404 Not found\nReturn code : 80070083.");
    EXPECT_EQ(CFileOpener::GetErrorText(FILE_OPENER_E_OTHER_CAMERA, &entry),
              "Another camera answers at the file's address. (127.0.0.5)\nReturn code : 80350101.");
    // record is a local here, so the entry is cleared before both go out of scope, as the Camera
    // destructor does.
    entry.discoveryRecord = nullptr;
}

}  // namespace
