// The upload workers against camsim on loopback: the multipart body byte by
// byte, the camera's answer, the uploader's login check and post, the
// remote-control settings and the root password creation.
#include "CamSimProcess.h"
#include "CameraParameterSetter.h"
#include "CameraTestSupport.h"
#include "CorvelWrapper.h"
#include "PointTableUploader.h"
#include "QuillmapEvents.h"
#include "RootPwdCreator.h"
#include "SysUtility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests the upload path against camsim cameras on loopback: the multipart body BuildUploadBody
// wraps around a table, the parsing of the camera's upload_result answer, and
// CPointTableUploader's login check on the auxiliary camera followed by its post to the
// controller. kHeader (159 bytes) and kTrailer (48 bytes) are the exact bytes expected around the
// table. The Upload fixture starts camsim with per-camera settings, makes entries for its cameras
// and runs the uploader on the test thread with a TableBlob, while Uploads counts the posts to
// upload_map.cgi. Further cases cover the uploader thread's single event, CCameraParameterSetter
// writing remote-control values into the controller, and CRootPwdCreator setting the auxiliary's
// root password.
const char kHeader[] =
    "------------------------------HTTPHeaderBB\r\n"
    "Content-Disposition: form-data; name=\"fimage\"; filename=\"mapping_table\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n";
const char kTrailer[] = "\r\n------------------------------HTTPHeaderBB--\r\n";

// Writes v least significant byte first into b[at] to b[at + 3]; b must already be that long.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A table blob of the cameras' format: 400 x 400 cells, 640,404 bytes.
struct TableBlob {
    // Bytes 0 to 7 and the last 4 are fixed markers. Offset 8 holds the size minus 16, offset 12
    // holds 0x0102, and offsets 136 and 140 hold the 400 x 400 size. Every other byte stays zero.
    TableBlob() : bytes(640404, 0)
    {
        const uint8_t start[8] = {0xFF, 0x56, 0xFF, 0xFF, 0xFF, 0x4D, 0xFF, 0xFF};
        std::copy(start, start + 8, bytes.begin());
        PutLe32(bytes, 8, static_cast<uint32_t>(bytes.size() - 16));
        PutLe32(bytes, 12, 0x0102);
        PutLe32(bytes, 136, 400);
        PutLe32(bytes, 140, 400);
        const uint8_t end[4] = {0xFF, 0x4B, 0xFF, 0xFF};
        std::copy(end, end + 4, bytes.end() - 4);
        // buffer points into bytes, so it is valid only while this TableBlob lives and bytes keeps
        // its size.
        buffer.data = bytes.data();
        buffer.size = static_cast<uint32_t>(bytes.size());
    }
    std::vector<uint8_t> bytes;
    PointTableBuffer buffer{};
};

// Frees both entries when the scope ends; tests that loop make a new one for each row.
struct Entries {
    Entries(CameraEntry* c, CameraEntry* a) : controller(c), auxiliary(a) {}
    ~Entries()
    {
        FreeCameraEntry(controller);
        FreeCameraEntry(auxiliary);
    }
    CameraEntry* controller;
    CameraEntry* auxiliary;
};

class Upload : public ::testing::Test {
protected:
    // A controller and an auxiliary camera; extra settings per camera.
    void Start(const std::string& controllerSettings, const std::string& auxiliarySettings)
    {
        // Each call replaces any earlier sim, so every row of a loop gets its own pair of cameras.
        // The extra settings are appended to each camera's comma-separated list.
        sim = std::make_unique<CamSimProcess>(
            std::vector<std::string>{"role=controller,name=ctrl,https_port=-1" + controllerSettings,
                                     "role=auxiliary,name=aux,https_port=-1" + auxiliarySettings});
        ASSERT_TRUE(sim->ok());
    }
    CameraEntry* Entry(const char* name, const char* user, const char* password)
    {
        const CamSimCamera& c = sim->Camera(name);
        // Builds an entry from the named camera's IP and HTTP port with the given credentials; the
        // caller frees it, usually through Entries.
        return MakeEntry(c.ip, c.http, user, password);
    }
    void Run(CameraEntry* controller, CameraEntry* auxiliary, int32_t* result, int32_t* uploadResult,
             uint32_t timeoutUs = UPLOAD_TIMEOUT_US)
    {
        // With no handler, the uploader runs on the calling thread and reports only through the
        // two pointers.
        CPointTableUploader uploader(nullptr, controller, auxiliary, &table.buffer);
        uploader.SetTimeout(timeoutUs);
        uploader.Run(result, uploadResult);
    }
    int Uploads() { return sim->CountRequests("ctrl", "/cgi-bin/admin/upload_map.cgi"); }

    std::unique_ptr<CamSimProcess> sim;
    TableBlob table;
};

}  // namespace

// The body is header, table and trailer with nothing else, so its size is the table's plus 207.
// This holds for an empty table, for bytes that look like a boundary (NUL, CR, LF, hyphens) and
// for a whole 640404-byte blob.
TEST(UploadBody, HeaderTableAndTrailerAreByteExact)
{
    ASSERT_EQ(sizeof(kHeader) - 1, 159u);
    ASSERT_EQ(sizeof(kTrailer) - 1, 48u);
    TableBlob big;
    struct Row {
        const char* name;
        std::vector<uint8_t> table;
    } rows[] = {
        {"empty", {}},
        {"NUL and hyphens", {'-', '-', 0, '\r', '\n'}},
        {"a whole table", big.bytes},
    };
    for (const Row& r : rows) {
        std::vector<char> body = BuildUploadBody(r.table.data(), r.table.size());
        ASSERT_EQ(body.size(), r.table.size() + 207) << r.name;
        EXPECT_EQ(std::string(body.data(), 159), kHeader) << r.name;
        EXPECT_TRUE(
            std::equal(r.table.begin(), r.table.end(), reinterpret_cast<const uint8_t*>(body.data()) + 159))
            << r.name;
        EXPECT_EQ(std::string(body.data() + 159 + r.table.size(), 48), kTrailer) << r.name;
    }
}

// The first upload_result token wins, which is why "2" beats a later "0". A space before '=' is
// accepted, but the quote must fall within the first 16 characters, as in "upload_result ='7'". A
// missing quote, a missing digit or a non-digit gives UPLOAD_RESULT_UNREADABLE.
TEST(UploadAnswer, ParsedWithinTheBytesReceived)
{
    struct Row {
        std::string answer;
        int32_t result;
    } rows[] = {
        {"upload_result='0'\r\n", 0},
        {"upload_result='1'\r\n", 1},
        {"upload_result='3'", 3},
        {"upload_result='x'", UPLOAD_RESULT_UNREADABLE},
        // The quote is the 17th character: the digit lies outside the window.
        {"upload_result = '0'", UPLOAD_RESULT_UNREADABLE},
        {"upload_result ='7'", 7},
        {"upload_result=0", UPLOAD_RESULT_UNREADABLE},
        {"result='0'", UPLOAD_RESULT_UNREADABLE},
        {"", UPLOAD_RESULT_UNREADABLE},
        {"junk upload_result='2' upload_result='0'", 2},
        {"upload_result='", UPLOAD_RESULT_UNREADABLE},
        {std::string("upload_result='\0'", 17), UPLOAD_RESULT_UNREADABLE},
    };
    for (const Row& r : rows) {
        // Exactly the bytes received, with nothing after them.
        std::vector<char> bytes(r.answer.begin(), r.answer.end());
        EXPECT_EQ(CPointTableUploader::ParseUploadResult(bytes.data(), bytes.size()), r.result) << r.answer;
    }
    // A full 4,096-byte answer without a NUL, the token at its very end.
    std::vector<char> full(4096, 'u');
    const char tail[] = "upload_result='";
    std::copy(tail, tail + sizeof(tail) - 1, full.end() - (sizeof(tail) - 1));
    // The quote is the last of the 4096 bytes and no digit lies inside them, so the answer is
    // unreadable.
    EXPECT_EQ(CPointTableUploader::ParseUploadResult(full.data(), full.size()), UPLOAD_RESULT_UNREADABLE);
    // A null pointer with length 0 is unreadable too.
    EXPECT_EQ(CPointTableUploader::ParseUploadResult(nullptr, 0), UPLOAD_RESULT_UNREADABLE);
}

TEST_F(Upload, TheTableArrivesWholeUnderDigestAndBasic)
{
    // Each round starts its own camsim, so the counts of uploads and requests start from zero for
    // each auth mode.
    for (const char* auth : {"digest", "basic"}) {
        Start(std::string(",auth=") + auth, "");
        Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "root", "camsim"));
        int32_t result = -1, uploadResult = -1;
        Run(e.controller, e.auxiliary, &result, &uploadResult);
        EXPECT_GE(result, 0) << auth;
        EXPECT_EQ(uploadResult, 0) << auth;
        std::vector<std::string> uploads = sim->Lines("ctrl.uploads");
        ASSERT_EQ(uploads.size(), 1u) << auth;
        // camsim logs each upload; the only one must report the full 640404 bytes, a valid table
        // and result 0.
        EXPECT_EQ(uploads[0].find("upload 1 size=640404 valid=1 result=0"), 0u) << uploads[0];
        EXPECT_EQ(Uploads(), 1) << auth;
        // The login check went to the auxiliary camera.
        EXPECT_GE(sim->CountRequests("aux", "/"), 1) << auth;
    }
}

// The auxiliary wants root:secret but is given "wrong". The run ends with the login refusal,
// uploadResult becomes 0 and the controller gets no post.
TEST_F(Upload, RefusedAuxiliaryLoginPostsNothing)
{
    Start("", ",user=root:secret");
    Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "root", "wrong"));
    int32_t result = 0, uploadResult = -1;
    Run(e.controller, e.auxiliary, &result, &uploadResult);
    EXPECT_EQ(result, CORVEL_LOGIN_REFUSED);
    EXPECT_EQ(uploadResult, 0);
    EXPECT_EQ(Uploads(), 0);
}

// Every failure sets uploadResult to 1. A wrong controller password gives HTTP_E_UNAUTHORIZED, and
// faults 404, 500 and 503 injected on the upload CGI give HTTP_STATUS_RESULT of 21, 35 and 38.
TEST_F(Upload, FailuresGiveTheirStatusCodes)
{
    struct Row {
        const char* settings;
        const char* password;
        int32_t result;
    } rows[] = {
        {"", "wrong", HTTP_E_UNAUTHORIZED},
        {",fault=/cgi-bin/admin/upload_map.cgi:404", "camsim", HTTP_STATUS_RESULT(21)},
        {",fault=/cgi-bin/admin/upload_map.cgi:500", "camsim", HTTP_STATUS_RESULT(35)},
        {",fault=/cgi-bin/admin/upload_map.cgi:503", "camsim", HTTP_STATUS_RESULT(38)},
    };
    for (const Row& r : rows) {
        Start(r.settings, "");
        Entries e(Entry("ctrl", "root", r.password), Entry("aux", "root", "camsim"));
        int32_t result = 0, uploadResult = -1;
        Run(e.controller, e.auxiliary, &result, &uploadResult);
        EXPECT_EQ(result, r.result) << r.settings;
        EXPECT_EQ(uploadResult, 1) << r.settings;
    }
}

TEST_F(Upload, ACameraThatAnswersAnotherDigitFails)
{
    // An answer of upload_result='3' leaves the transfer successful and passes 3 through as
    // uploadResult.
    Start(",upload_answer=3", "");
    Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "root", "camsim"));
    int32_t result = -1, uploadResult = -1;
    Run(e.controller, e.auxiliary, &result, &uploadResult);
    EXPECT_GE(result, 0);
    EXPECT_EQ(uploadResult, 3);
}

TEST_F(Upload, AStalledCameraEndsWithTheTimeOut)
{
    // The upload CGI never answers; with a timeout of 1,000,000 microseconds the run ends with a
    // negative result and uploadResult 1.
    Start(",fault=/cgi-bin/admin/upload_map.cgi:silent", "");
    Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "root", "camsim"));
    int32_t result = 0, uploadResult = -1;
    Run(e.controller, e.auxiliary, &result, &uploadResult, 1000000);
    EXPECT_LT(result, 0);
    EXPECT_EQ(uploadResult, 1);
}

TEST_F(Upload, ABadIpTextNeverBecomesAnAddress)
{
    Start("", "");
    // Empty, out of range, trailing space, host name and trailing garbage all fail with
    // HTTP_E_SERVER_ADDRESS, and the controller counts no upload.
    for (const char* ip : {"", "999.0.0.1", "127.0.0.1 ", "localhost", "255.255.255.255x"}) {
        Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "root", "camsim"));
        // Clearing the array first leaves no part of the real IP after the shorter copied text.
        memset(e.controller->discoveryRecord->ipAddress, 0, sizeof(e.controller->discoveryRecord->ipAddress));
        SysUtility_Strncpy(e.controller->discoveryRecord->ipAddress, ip,
                           sizeof(e.controller->discoveryRecord->ipAddress));
        int32_t result = 0, uploadResult = -1;
        Run(e.controller, e.auxiliary, &result, &uploadResult);
        EXPECT_EQ(result, HTTP_E_SERVER_ADDRESS) << ip;
        EXPECT_EQ(uploadResult, 1) << ip;
    }
    EXPECT_EQ(Uploads(), 0);
}

namespace {

// Wraps the library's open so that its success code 0 comes back as 1; other codes pass through.
int32_t PositiveOpen(CorvelDevice* device, char* buffer, uint32_t size)
{
    int32_t r = CorvelLibraryApi().OpenDeviceBlock(device, buffer, size);
    return r == 0 ? 1 : r;
}

}  // namespace

// A positive success code of the login check must not skip the post and
// still end as a success.
TEST_F(Upload, APositiveLoginResultStillPosts)
{
    Start("", "");
    CorvelApi api = CorvelLibraryApi();
    api.OpenDeviceBlock = PositiveOpen;
    // The substitute API is removed again before the checks, so later tests use the library's own.
    SetCorvelApiForTesting(&api);
    Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "root", "camsim"));
    int32_t result = -1, uploadResult = -1;
    Run(e.controller, e.auxiliary, &result, &uploadResult);
    SetCorvelApiForTesting(nullptr);
    EXPECT_GE(result, 0);
    EXPECT_EQ(uploadResult, 0);
    EXPECT_EQ(Uploads(), 1);
}

// On the uploader's own thread there is exactly one EVT_POINT_TABLE_UPLOADED. Its client data
// carries the overall result and its extra carries the digit 1 that camsim was set to answer.
TEST_F(Upload, TheThreadPostsOneEventWithBothResults)
{
    Start(",upload_answer=1", "");
    Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "root", "camsim"));
    RecordingHandler handler;
    ASSERT_TRUE(CPointTableUploader::Start(
        std::make_unique<CPointTableUploader>(&handler, e.controller, e.auxiliary, &table.buffer)));
    ASSERT_TRUE(handler.WaitForCount(1, 120));
    std::vector<PostedEvent> events = handler.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EVT_POINT_TABLE_UPLOADED);
    EXPECT_GE(ClientDataToCode(events[0].clientData), 0);
    EXPECT_EQ(ValueToCode(events[0].extra), 1);
}

// Six values in this order: the two enable flags, then the auxiliary's IP, HTTP port and account,
// with the password line expected as ***.
TEST_F(Upload, TheSetterWritesTheSixRemoteControlValues)
{
    Start("", "");
    Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "root", "camsim"));
    RecordingHandler handler;
    ASSERT_TRUE(CCameraParameterSetter::Start(
        std::make_unique<CCameraParameterSetter>(&handler, e.controller, e.auxiliary)));
    ASSERT_TRUE(handler.WaitForCount(1, 120));
    EXPECT_EQ(handler.Events()[0].type, EVT_CAMERA_PARAMETERS_SET);
    EXPECT_GE(ClientDataToCode(handler.Events()[0].clientData), 0);
    const CamSimCamera& aux = sim->Camera("aux");
    EXPECT_EQ(sim->Lines("ctrl.values"),
              (std::vector<std::string>{"remotecamctrl_c0_enable=1", "remotecamctrl_c0_client0_enable=1",
                                        "remotecamctrl_c0_client0_ip=" + aux.ip,
                                        "remotecamctrl_c0_client0_port=" + std::to_string(aux.http),
                                        "remotecamctrl_c0_client0_account=root",
                                        "remotecamctrl_c0_client0_passwd=***"}));
    // A refused controller login sets nothing.
    SysUtility_Strncpy(e.controller->password, "wrong", sizeof(e.controller->password));
    // A second run with the wrong controller password is refused and leaves the log at six lines.
    EXPECT_EQ(CCameraParameterSetter(nullptr, e.controller, e.auxiliary).Run(), CORVEL_LOGIN_REFUSED);
    EXPECT_EQ(sim->Lines("ctrl.values").size(), 6u);
}

TEST_F(Upload, TheRootPasswordArrivesAsTyped)
{
    // The auxiliary's root starts with an empty password; the typed text, punctuation included,
    // must be set by exactly one setparam request.
    Start("", ",user=root:");
    Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "", ""));
    const char typed[] = "Ab1!$%-.@^_~";
    EXPECT_GE(CRootPwdCreator(nullptr, e.auxiliary, typed).Run(), 0);
    EXPECT_EQ(sim->CountRequests("aux", "/cgi-bin/admin/setparam.cgi?security_user_i0_pass="), 1);
    // The camera now wants the new password, and takes exactly it.
    CCorvelWrapper wrong;
    // The entry still holds the empty password, which the camera now refuses.
    EXPECT_EQ(wrong.OpenDevice(MakeConnectProps(*e.auxiliary, "root", 60000, true)), CORVEL_LOGIN_REFUSED);
    SysUtility_Strncpy(e.auxiliary->password, typed, sizeof(e.auxiliary->password));
    CCorvelWrapper right;
    EXPECT_GE(right.OpenDevice(MakeConnectProps(*e.auxiliary, "root", 60000, true)), 0);
}

// If root already has a password, the creator's login is refused and no setparam is sent. A 401
// injected on setparam gives 0x80070082 after the request was made.
TEST_F(Upload, RootPasswordFailures)
{
    struct Row {
        const char* settings;
        int32_t result;
        bool setRequested;
    } rows[] = {
        {",user=root:secret", CORVEL_LOGIN_REFUSED, false},
        {",user=root:,fault=/cgi-bin/admin/setparam.cgi:401", (int32_t)0x80070082, true},
    };
    for (const Row& r : rows) {
        Start("", r.settings);
        Entries e(Entry("ctrl", "root", "camsim"), Entry("aux", "", ""));
        EXPECT_EQ(CRootPwdCreator(nullptr, e.auxiliary, "new").Run(), r.result) << r.settings;
        // camsim logs at least one request in both cases.
        EXPECT_EQ(sim->Lines("aux.log").empty(), false);
        int sets = 0;
        for (const std::string& line : sim->Lines("aux.log"))
            sets += line.find("/cgi-bin/admin/setparam.cgi") != std::string::npos ? 1 : 0;
        // A 401 is asked again with credentials: one or two lines.
        EXPECT_EQ(sets > 0, r.setRequested) << r.settings;
    }
    // Nobody listens there: the open's own code, and no request at all.
    Entries gone(MakeEntry("127.0.0.1", 1, "", ""), MakeEntry("127.0.0.1", 1, "", ""));
    int32_t result = CRootPwdCreator(nullptr, gone.auxiliary, "new").Run();
    // Any negative code except the login refusal, since the failure comes from the open itself.
    EXPECT_LT(result, 0);
    EXPECT_NE(result, CORVEL_LOGIN_REFUSED);
}
