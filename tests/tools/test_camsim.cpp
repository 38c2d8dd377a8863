// camsim checked by a client it did not write: the curl program, for each
// request kind, Basic and Digest, HTTPS with camsim's certificate, faults,
// the upload's bare-boundary body and the steering error it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CamSimProcess.h"
#include "Scene.h"

namespace {

// exit is -1 when curl did not exit normally. status is 0 when the -w output does not parse as a
// number.
struct CurlResult {
    int exit = -1;
    int status = 0;
    std::string body;
};

// Wraps s in single quotes for the shell, turning each ' into '\'' (close the quote, add an
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs curl through popen, and therefore a shell, so every argument is quoted. -o sends the body
// to a temporary file, leaving curl's stdout holding only the status code printed by -w. --noproxy
// '*' stops proxy variables from taking the requests.
CurlResult Curl(const std::vector<std::string>& args)
{
    char bodyPath[] = "/tmp/camsim-curl-XXXXXX";
    int fd = mkstemp(bodyPath);
    close(fd);
    std::string cmd = "curl -s --noproxy '*' -o " + Quote(bodyPath) + " -w '%{http_code}'";
    for (auto& a : args) {
        cmd += " " + Quote(a);
    }
    CurlResult r;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    // The status code is three digits, well within the 63 bytes read.
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    buf[n] = '\0';
    int st = pclose(p);
    // curl's own exit code; the tests check 0, 52 and 28.
    r.exit = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.status = static_cast<int>(strtol(buf, nullptr, 10));
    std::ifstream in(bodyPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    r.body = s.str();
    unlink(bodyPath);
    return r;
}

// Picks the camera's HTTPS or HTTP port to match the scheme.
std::string Url(const CamSimCamera& c, const std::string& pathQuery, bool https = false)
{
    return std::string(https ? "https://" : "http://") + c.ip + ":" +
           std::to_string(https ? c.https : c.http) + pathQuery;
}

// Writes v little-endian into b[at..at+3], which must already exist. For example, 0x0102 becomes
// the bytes 02 01 00 00.
void PutLe32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

// A mapping table blob with the given cells.
std::string Table(const std::vector<uint32_t>& cells, uint32_t columns, uint32_t rows)
{
    // Layout as written here: an 8-byte header, a length at 8, a version at 12, columns at 136,
    // rows at 140, the cells from 144, zeros, and a 4-byte trailer at the end. With no cells the
    // table is 404 bytes.
    std::string t(404 + 4 * cells.size(), '\0');
    memcpy(&t[0], "\xFF\x56\xFF\xFF\xFF\x4D\xFF\xFF", 8);
    // The length counts everything past the first 16 bytes. With 0 cells that is 404 - 16 = 388.
    PutLe32(t, 8, static_cast<uint32_t>(t.size() - 16));
    PutLe32(t, 12, 0x0102);
    PutLe32(t, 136, columns);
    PutLe32(t, 140, rows);
    if (!cells.empty()) {
        // The cells are copied in host byte order, unlike the fields written with PutLe32.
        memcpy(&t[144], cells.data(), cells.size() * 4);
    }
    memcpy(&t[t.size() - 4], "\xFF\x4B\xFF\xFF", 4);
    return t;
}

// The body exactly as the tool builds it: delimiter lines are the bare
// 42-character boundary.
const std::string kBoundary = "------------------------------HTTPHeaderBB";
std::string Multipart(const std::string& table)
{
    // There is no leading "--" before the delimiters. The closing delimiter is the boundary
    // followed by "--". Upload's Content-Type names the same 42-character string.
    return kBoundary +
           "\r\nContent-Disposition: form-data; name=\"fimage\"; filename=\"mapping_table\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           table + "\r\n" + kBoundary + "--\r\n";
}

// Writes the body to a temporary file and posts it with --data-binary @file, so curl sends the
// bytes unchanged. Every upload uses Digest and camid=0.
CurlResult Upload(const CamSimCamera& c, const std::string& body, const std::string& user)
{
    char path[] = "/tmp/camsim-upload-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    close(fd);
    CurlResult r =
        Curl({"--digest", "-u", user, "-H", "Content-Type: multipart/form-data; boundary=" + kBoundary,
              "--data-binary", std::string("@") + path, Url(c, "/cgi-bin/admin/upload_map.cgi?camid=0")});
    unlink(path);
    return r;
}

class CamsimCurl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One simulator serves the whole suite, so state changes persist from test to test. Tests
        // run in the order written here unless shuffled. For example, fresh still has an empty
        // password in EachCameraNamesTheLoginItTakes, which comes before
        // RootPasswordIsDecodedAndDemanded sets one. The faulty camera's fault entries pair the
        // paths used below with 404, 403, drop, silent and 500.
        sim_ = new CamSimProcess({
            "name=ctrl,user=root:s3cret,picture=400x400,center=200x200,radius=190",
            "name=aux,role=auxiliary,auth=basic,user=admin:pw2,panorama_size=256",
            "name=fresh,role=auxiliary,user=root:,panorama=0",
            "name=faulty,auth=none,port_line_first=1,https_policy=1,fault=/cgi-bin/viewer/:404,"
            "fault=/cgi-bin/admin/getparam.cgi?videoin:403,fault=/cgi-bin/drop:drop,"
            "fault=/cgi-bin/silent:silent,fault=/cgi-bin/admin/getparam.cgi?system_hostname:500",
        });
        ASSERT_TRUE(sim_->ok()) << "camsim did not start";
    }
    static void TearDownTestSuite()
    {
        delete sim_;
        sim_ = nullptr;
    }
    static CamSimProcess* sim_;
};
CamSimProcess* CamsimCurl::sim_ = nullptr;

// auth holds the curl options placed before the URL. An empty bodyHas on a 200 case means the body
// must be empty.
struct RequestCase {
    const char* name;
    const char* camera;
    std::vector<std::string> auth;
    const char* pathQuery;
    bool https;
    int status;
    const char* bodyHas;  // substring of the body, or "JPEG"
};

TEST_F(CamsimCurl, AnswersEachRequestKind)
{
    const std::vector<std::string> digest = {"--digest", "-u", "root:s3cret"};
    const std::vector<std::string> basic = {"--basic", "-u", "admin:pw2"};
    const RequestCase cases[] = {
        {"probe", "ctrl", digest, "/cgi-bin/admin/getparam_cache.cgi?https_policy&network_https_port", false,
         200, "https_policy='1'\r\nnetwork_https_port='"},
        {"probe over https", "ctrl", digest, "/cgi-bin/admin/getparam_cache.cgi?https_policy", true, 200,
         "https_policy='1'"},
        {"values", "ctrl", digest, "/cgi-bin/admin/getparam.cgi?system_hostname&fisheyeinfo_radius", false,
         200, "system_hostname='fisheye-0'\r\nfisheyeinfo_radius='190'\r\n"},
        {"serial is the MAC", "ctrl", digest, "/cgi-bin/admin/getparam.cgi?system_info_serialnumber", false,
         200, "system_info_serialnumber='0002D1000010'"},
        {"controller role", "ctrl", digest, "/cgi-bin/admin/getparam.cgi?capability_remotecamctrl_master",
         false, 200, "capability_remotecamctrl_master='1'"},
        {"auxiliary role", "aux", basic, "/cgi-bin/admin/getparam.cgi?capability_remotecamctrl_slave", true,
         200, "capability_remotecamctrl_slave='1'"},
        {"unknown value", "ctrl", digest, "/cgi-bin/admin/getparam.cgi?no_such_value", false, 200, ""},
        {"camctrl", "aux", basic, "/cgi-bin/camctrl/camctrl.cgi?getmaxtiltangle", false, 200,
         "getmaxtiltangle=90"},
        {"camctrl on a fisheye", "ctrl", digest, "/cgi-bin/camctrl/camctrl.cgi?getminpanangle", false, 404,
         ""},
        {"panorama version", "aux", basic, "/cgi-bin/admin/panorama.cgi?get=version", false, 200, "1.0"},
        {"no panorama", "ctrl", digest, "/cgi-bin/admin/panorama.cgi?get=version", false, 200, ""},
        {"snapshot", "ctrl", digest, "/cgi-bin/viewer/video.jpg?streamid=0", true, 200, "JPEG"},
        {"short snapshot path", "aux", basic, "/cgi-bin/video.jpg", false, 200, "JPEG"},
        {"unknown path", "ctrl", digest, "/cgi-bin/nothing.cgi", false, 404, ""},
        {"wrong password",
         "ctrl",
         {"--digest", "-u", "root:wrong"},
         "/cgi-bin/admin/getparam.cgi?system_hostname",
         false,
         401,
         ""},
        {"basic refused on digest camera",
         "ctrl",
         {"--basic", "-u", "root:s3cret"},
         "/cgi-bin/admin/getparam.cgi?system_hostname",
         false,
         401,
         ""},
        {"no login", "aux", {}, "/cgi-bin/admin/getparam.cgi?system_hostname", false, 401, ""},
        {"empty root password needs none",
         "fresh",
         {},
         "/cgi-bin/admin/getparam.cgi?system_hostname",
         false,
         200,
         "system_hostname='ptz-2'"},
        {"port line first",
         "faulty",
         {},
         "/cgi-bin/admin/getparam_cache.cgi?https_policy&network_https_port",
         false,
         200,
         "network_https_port='"},
        {"404 fault", "faulty", {}, "/cgi-bin/viewer/video.jpg?streamid=0", false, 404, ""},
        {"403 fault", "faulty", {}, "/cgi-bin/admin/getparam.cgi?videoin_c0_flip", false, 403, ""},
        {"500 fault", "faulty", {}, "/cgi-bin/admin/getparam.cgi?system_hostname", false, 500, ""},
    };
    // SCOPED_TRACE tags every failure with the case name. --cacert is passed on plain HTTP cases
    // as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.auth;
        args.push_back("--cacert");
        args.push_back(sim_->Ca());
        args.push_back(Url(sim_->Camera(c.camera), c.pathQuery, c.https));
        CurlResult r = Curl(args);
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.status, c.status);
        if (std::string(c.bodyHas) == "JPEG") {
            ASSERT_GT(r.body.size(), 4u);
            // Checks the JPEG start marker FF D8 and end marker FF D9 instead of content.
            EXPECT_EQ(r.body.compare(0, 2, "\xFF\xD8"), 0);
            EXPECT_EQ(r.body.compare(r.body.size() - 2, 2, "\xFF\xD9"), 0);
        } else if (c.status == 200) {
            EXPECT_NE(r.body.find(c.bodyHas), std::string::npos) << r.body;
            // find("") always returns 0, so an empty bodyHas needs this exact comparison.
            if (*c.bodyHas == '\0') {
                EXPECT_EQ(r.body, "");
            }
        }
    }
}

// What camsim prints of each camera is the login it takes: the demo shows it
// to the user.
TEST_F(CamsimCurl, EachCameraNamesTheLoginItTakes)
{
    const struct {
        const char* camera;
        const char* user;
        const char* scheme;
    } cases[] = {
        {"ctrl", "root:s3cret", "--digest"}, {"aux", "admin:pw2", "--basic"}, {"fresh", "root:", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        const CamSimCamera& camera = sim_->Camera(c.camera);
        EXPECT_EQ(camera.user, c.user);
        std::vector<std::string> args;
        // An empty scheme sends no -u at all, which works only while fresh's root password is
        // still empty.
        if (*c.scheme != '\0')
            args = {c.scheme, "-u", camera.user};
        args.push_back(Url(camera, "/cgi-bin/admin/getparam.cgi?system_hostname"));
        EXPECT_EQ(Curl(args).status, 200);
    }
}

TEST_F(CamsimCurl, CertificateIsCheckedByOutsideClient)
{
    // Without camsim's certificate as trust anchor the handshake must fail.
    CurlResult r = Curl({"--cacert", "/dev/null", "--digest", "-u", "root:s3cret",
                         Url(sim_->Camera("ctrl"), "/cgi-bin/admin/getparam.cgi?system_hostname", true)});
    EXPECT_NE(r.exit, 0);
}

TEST_F(CamsimCurl, DroppedAndSilentConnections)
{
    CurlResult dropped = Curl({Url(sim_->Camera("faulty"), "/cgi-bin/drop")});
    EXPECT_EQ(dropped.exit, 52);  // empty reply from server
    // --max-time 1 limits the wait on the silent path to about a second.
    CurlResult silent = Curl({"--max-time", "1", Url(sim_->Camera("faulty"), "/cgi-bin/silent")});
    EXPECT_EQ(silent.exit, 28);  // operation timed out
}

TEST_F(CamsimCurl, PanoramaBecomesReadyAfterStart)
{
    const auto& aux = sim_->Camera("aux");
    std::vector<std::string> basic = {"--basic", "-u", "admin:pw2"};
    auto get = [&](const std::string& pq) {
        auto args = basic;
        args.push_back(Url(aux, pq));
        return Curl(args);
    };
    // A second suite run reuses nothing: the camera starts without panorama.
    CurlResult before = get("/cgi-bin/admin/panorama.cgi?get=fisheye");
    EXPECT_EQ(before.status, 200);
    EXPECT_EQ(before.body, "");
    // Angles are sent with six decimals. The log check below expects that query followed by the
    // status 200.
    EXPECT_EQ(get("/cgi-bin/admin/panorama.cgi?action=start&panangle=10.500000&tiltangle=-30.000000").status,
              200);
    CurlResult after = get("/cgi-bin/admin/panorama.cgi?get=fisheye");
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body.compare(0, 2, "\xFF\xD8"), 0);
    EXPECT_NE(sim_->Read("aux.log").find("panangle=10.500000&tiltangle=-30.000000 200"), std::string::npos);
}

TEST_F(CamsimCurl, RootPasswordIsDecodedAndDemanded)
{
    const auto& fresh = sim_->Camera("fresh");
    // "p%!~x" percent-encoded as the tool sends it.
    CurlResult set =
        Curl({"--digest", "-u",
              "root:", Url(fresh, "/cgi-bin/admin/setparam.cgi?security_user_i0_pass=p%25%21~x")});
    EXPECT_EQ(set.status, 200);
    // With a password now set, a request without credentials is refused.
    EXPECT_EQ(Curl({Url(fresh, "/cgi-bin/admin/getparam.cgi?system_hostname")}).status, 401);
    EXPECT_EQ(
        Curl({"--digest", "-u", "root:p%!~x", Url(fresh, "/cgi-bin/admin/getparam.cgi?system_hostname")})
            .status,
        200);
    // Neither the log nor the values file holds the password.
    EXPECT_EQ(sim_->Read("fresh.log").find("p%25%21"), std::string::npos);
    EXPECT_EQ(sim_->Read("fresh.values").find("p%!~x"), std::string::npos);
    EXPECT_NE(sim_->Read("fresh.values").find("security_user_i0_pass=***"), std::string::npos);
}

TEST_F(CamsimCurl, RemoteControlValuesAreRecorded)
{
    // ad%26min must be stored decoded as ad&min, and passwd is stored masked as ***.
    CurlResult r = Curl(
        {"--digest", "-u", "root:s3cret",
         Url(sim_->Camera("ctrl"),
             "/cgi-bin/admin/setparam.cgi?remotecamctrl_c0_enable=1&remotecamctrl_c0_client0_ip=127.0.0.1"
             "&remotecamctrl_c0_client0_account=ad%26min&remotecamctrl_c0_client0_passwd=pw2")});
    EXPECT_EQ(r.status, 200);
    std::string values = sim_->Read("ctrl.values");
    EXPECT_NE(values.find("remotecamctrl_c0_enable=1\n"), std::string::npos);
    EXPECT_NE(values.find("remotecamctrl_c0_client0_ip=127.0.0.1\n"), std::string::npos);
    EXPECT_NE(values.find("remotecamctrl_c0_client0_account=ad&min\n"), std::string::npos);
    EXPECT_NE(values.find("remotecamctrl_c0_client0_passwd=***\n"), std::string::npos);
    EXPECT_EQ(sim_->Read("ctrl.log").find("passwd=pw2"), std::string::npos);
    // A broken escape is refused.
    EXPECT_EQ(
        Curl({"--digest", "-u", "root:s3cret", Url(sim_->Camera("ctrl"), "/cgi-bin/admin/setparam.cgi?a=%4")})
            .status,
        400);
}

TEST_F(CamsimCurl, UploadChecksTheTableAndMeasuresSteering)
{
    const auto& ctrl = sim_->Camera("ctrl");
    // A table made from the ground truth itself must steer without error;
    // one that points everywhere at pan 0, tilt 0 must not.
    camsim::FisheyeView view;
    // These match ctrl's start options: a 400x400 picture, centre 200x200, radius 190.
    view.width = view.height = 400;
    view.cx = view.cy = 200;
    view.radius = 190;
    view.at = {0, 0, 3.0};
    camsim::Placement aux{2.0, 1.0, 2.8};
    const uint32_t n = 40;
    // Cells whose pixel has no floor point keep 0xFFFFFFFF. Every wrong cell is 180 * 128 = 23040,
    // which in the encoding below is pan 0, tilt 0.
    std::vector<uint32_t> truth(n * n, 0xFFFFFFFFu), wrong(n * n, 180u * 128);
    for (uint32_t r = 0; r < n; r++) {
        for (uint32_t c = 0; c < n; c++) {
            double x = 0, y = 0, pan = 0, tilt = 0;
            // With n = 40, the samples fall every 10 pixels, from 0 up to 390.
            if (camsim::FloorPointAt(view, c * 400.0 / n, r * 400.0 / n, x, y)) {
                camsim::PanTiltTo(aux, x, y, pan, tilt);
                // Pan times 128 goes in the high 16 bits and (tilt + 180) times 128 in the low 16.
                // For example, pan 10.5, tilt -30 gives 1344 << 16 | 19200.
                truth[r * n + c] = static_cast<uint32_t>(std::lround(pan * 128)) << 16 |
                                   static_cast<uint32_t>(std::lround((tilt + 180) * 128));
            }
        }
    }
    std::string good = Table(truth, n, n);
    CurlResult ok = Upload(ctrl, Multipart(good), "root:s3cret");
    EXPECT_EQ(ok.status, 200);
    EXPECT_NE(ok.body.find("upload_result='0'"), std::string::npos) << ok.body;
    // The wrong table is still well formed, so its answer starts with upload_result='0'. Its
    // steering error shows only as the second line of ctrl.uploads.
    EXPECT_EQ(Upload(ctrl, Multipart(Table(wrong, n, n)), "root:s3cret").body.find("upload_result='0'"), 0u);

    std::string bad = good;
    // Alters the trailer. shortTable drops the trailer and the 4 bytes before it, and badVersion
    // turns 0x0102 into 0x0103.
    bad[bad.size() - 2] = 0;  // end signature
    std::string shortTable = good.substr(0, good.size() - 8);
    std::string badVersion = good;
    badVersion[12] = 0x03;
    for (const std::string* t : {&bad, &shortTable, &badVersion}) {
        EXPECT_NE(Upload(ctrl, Multipart(*t), "root:s3cret").body.find("upload_result='1'"),
                  std::string::npos);
    }
    EXPECT_EQ(Upload(ctrl, Multipart(good), "root:wrong").status, 401);
    EXPECT_EQ(Upload(ctrl, "not multipart", "root:s3cret").status, 400);

    // Only the first two lines are read: those of the good and the wrong table, the first two
    // uploads in this test.
    std::string uploads = sim_->Read("ctrl.uploads");
    std::istringstream lines(uploads);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    auto field = [](const std::string& line, const std::string& key) {
        size_t p = line.find(key + "=");
        // Returns -1.0 when the key is absent. stod reads the number right after "key=" and stops
        // at the first character that cannot belong to it.
        return p == std::string::npos ? -1.0 : std::stod(line.substr(p + key.size() + 1));
    };
    EXPECT_NE(first.find("valid=1 result=0"), std::string::npos) << first;
    EXPECT_LT(field(first, "max_deg"), 0.05) << first;
    EXPECT_GT(field(first, "cells"), 100);
    EXPECT_EQ(field(first, "invalid"), 0);
    EXPECT_GT(field(second, "mean_deg"), 10.0) << second;
    // The first stored upload must match the posted table byte for byte.
    EXPECT_EQ(sim_->Read("ctrl-upload-1.bin"), good);
}

// Grids whose cell count does not match the table, however the sizes wrap,
// get the camera's failure answer; an empty grid is a table with nothing to
// measure. The simulator answers the next request after each.
TEST_F(CamsimCurl, UploadOfOddGridsKeepsTheServerUp)
{
    const auto& ctrl = sim_->Camera("ctrl");
    struct Row {
        const char* name;
        uint32_t columns, rows;
        size_t cells;  // cells actually in the table
        const char* answer;
    };
    const Row rows[] = {
        {"wraps to 404 bytes", 0x80000000u, 0x80000000u, 0, "upload_result='1'"},
        {"wraps to 408 bytes", 0x80000000u, 0x80000000u, 1, "upload_result='1'"},
        {"cells past 2^32", 0x10000u, 0x10001u, 2, "upload_result='1'"},
        {"one cell short", 3, 3, 8, "upload_result='1'"},
        {"empty grid", 0, 0, 0, "upload_result='0'"},
        {"no rows", 5, 0, 0, "upload_result='0'"},
    };
    for (const Row& row : rows) {
        // 0x01000100 decodes to pan 256 / 128 = 2 and tilt 2 - 180 = -178.
        std::vector<uint32_t> cells(row.cells, 0x01000100u);
        CurlResult r = Upload(ctrl, Multipart(Table(cells, row.columns, row.rows)), "root:s3cret");
        EXPECT_EQ(r.status, 200) << row.name;
        // The whole body must be the answer line followed by CRLF.
        EXPECT_EQ(r.body, std::string(row.answer) + "\r\n") << row.name;
        // A normal request right after each upload shows the simulator is still serving.
        CurlResult alive = Curl(
            {"--digest", "-u", "root:s3cret", Url(ctrl, "/cgi-bin/admin/getparam.cgi?fisheyeinfo_radius")});
        EXPECT_EQ(alive.status, 200) << row.name;
        EXPECT_EQ(alive.body, "fisheyeinfo_radius='190'\r\n") << row.name;
    }
}

}  // namespace
