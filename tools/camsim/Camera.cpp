// Requests of one simulated camera.
#include "Camera.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace camsim {

namespace {

// A parameter counts as a password when its name contains "pass" anywhere, case-sensitively. Both
// masking in the log and masking in getparam and setparam answers use this test.
bool IsPasswordName(const std::string& name)
{
    return name.find("pass") != std::string::npos;
}

// Every separator yields a field, including empty ones, so "a&&b" gives three items and an empty
// string gives one empty item.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) {
            return out;
        }
        start = p + 1;
    }
}

Response Text(int status, const std::string& body)
{
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

// Reads four bytes from offset `at` as a little-endian unsigned word; the caller must ensure at +
// 4 does not exceed the size.
uint32_t Le32(const std::string& b, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// No camera takes more cells than fit in the largest body the server reads.
const uint64_t kMaxTableCells = 16u << 20;

// Checks a mapping table blob: signatures, version, length and size.
bool TableIsValid(const std::string& t, uint32_t& columns, uint32_t& rows)
{
    // Fixed layout: three 4-byte signatures at the start, at offset 4 and at the very end. A total
    // of 404 bytes of framing surrounds the 4-byte cells, which begin at offset 144.
    if (t.size() < 404 || t.compare(0, 4, "\xFF\x56\xFF\xFF", 4) != 0 ||
        t.compare(4, 4, "\xFF\x4D\xFF\xFF", 4) != 0 ||
        t.compare(t.size() - 4, 4, "\xFF\x4B\xFF\xFF", 4) != 0) {
        return false;
    }
    // The grid dimensions are read from offsets 136 and 140 only after the minimum size has been
    // checked, so these reads stay inside the blob.
    columns = Le32(t, 136);
    rows = Le32(t, 140);
    // Compared as a cell count: 404 + 4 x cells wraps past 2^64 for a grid of
    // 2^31 x 2^31 and would match a table of 404 bytes.
    uint64_t cells = static_cast<uint64_t>(columns) * rows;
    // Example: a 2x3 grid has 6 cells and needs 404 + 24 = 428 bytes. Room is 24, 24 / 4 = 6
    // matches, and the word at offset 8 must read 412.
    uint64_t room = t.size() - 404;
    return (Le32(t, 12) & 0xFFFF) == 0x0102 && Le32(t, 8) == t.size() - 16 && room % 4 == 0 &&
           cells == room / 4 && cells <= kMaxTableCells;
}

FisheyeView FisheyeViewOf(const CameraConfig& c)
{
    FisheyeView v;
    v.at = {c.posX, c.posY, c.height};
    v.width = c.pictureWidth;
    v.height = c.pictureHeight;
    v.cx = c.centerX;
    v.cy = c.centerY;
    v.radius = c.radius;
    return v;
}

}  // namespace

// Non-escape characters, including '+', are copied unchanged. `out` is cleared first, so on
// failure it holds only the prefix decoded so far.
bool PercentDecode(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // A '%' needs two more characters, so "%4" at the end is rejected. Both must be hex digits
        // before stoi runs, so stoi cannot throw here.
        if (i + 2 >= in.size() || !isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            return false;
        }
        out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

// Only the query part is rewritten; the path is returned as is. Items without '=' are kept
// verbatim, so a bare "password" flag stays visible.
std::string MaskTarget(const std::string& target)
{
    size_t q = target.find('?');
    if (q == std::string::npos) {
        return target;
    }
    // Keeps the '?' itself, and rejoins the items with '&' in their original order.
    std::string out = target.substr(0, q + 1);
    auto items = Split(target.substr(q + 1), '&');
    for (size_t i = 0; i < items.size(); i++) {
        size_t eq = items[i].find('=');
        if (i > 0) {
            out += '&';
        }
        if (eq != std::string::npos && IsPasswordName(items[i].substr(0, eq))) {
            // Example: "?user=a&passwd=x" becomes "?user=a&passwd=***".
            out += items[i].substr(0, eq) + "=***";
        } else {
            out += items[i];
        }
    }
    return out;
}

Camera::Camera(const CameraConfig& config, const CameraConfig* aux, std::string stateDir)
    : config_(config), aux_(aux), stateDir_(std::move(stateDir)), auth_(config.auth, "camsim " + config.name)
{
    // The configured accounts are copied so that setparam can change root's password at run time
    // without touching config_.
    accounts_ = config.accounts;
    bool ctrl = config.role == Role::Controller;
    values_ = {
        {"system_hostname", config.hostname},
        {"system_info_firmwareversion", config.firmware},
        {"system_info_serialnumber", config.mac},
        {"system_info_modelname", config.model},
        {"capability_remotecamctrl_master", ctrl ? "1" : "0"},
        {"capability_remotecamctrl_slave", ctrl ? "0" : "1"},
        {"videoin_c0_flip", config.flip ? "1" : "0"},
        {"videoin_c0_mirror", config.mirror ? "1" : "0"},
        {"capability_videoin_resolution", config.resolutions},
        {"fisheyeinfo_revisedcenteraxis",
         std::to_string(config.centerX) + "," + std::to_string(config.centerY)},
        {"fisheyeinfo_radius", std::to_string(config.radius)},
        {"https_policy", std::to_string(config.httpsPolicy)},
    };
}

void Camera::SetPorts(int httpPort, int httpsPort)
{
    httpPort_ = httpPort;
    httpsPort_ = httpsPort;
    // With no HTTPS listener the camera still reports 443 as its HTTPS port.
    values_["network_https_port"] = std::to_string(httpsPort > 0 ? httpsPort : 443);
}

void Camera::Append(const std::string& file, const std::string& line)
{
    // Opens the file per line in append mode, so every record reaches the state folder even if the
    // process stops abruptly. Callers hold lock_ so that lines from concurrent requests do not
    // interleave.
    std::ofstream out(stateDir_ + "/" + file, std::ios::app);
    out << line << '\n';
}

void Camera::Log(const Request& req, int status, const std::string& user)
{
    std::lock_guard<std::mutex> g(lock_);
    Append(config_.name + ".log", req.method + " " + MaskTarget(req.target) + " " + std::to_string(status) +
                                      " user=" + (user.empty() ? "-" : user) +
                                      " tls=" + (req.tls ? "1" : "0"));
}

const Fault* Camera::FindFault(const std::string& target) const
{
    // The first matching fault in configuration order wins. "*" matches every target. The prefix
    // is compared against the full target, including the query string.
    for (const auto& f : config_.faults) {
        if (f.prefix == "*" || target.compare(0, f.prefix.size(), f.prefix) == 0) {
            return &f;
        }
    }
    return nullptr;
}

bool Camera::Precheck(const Request& req, Response& out)
{
    const Fault* f = FindFault(req.target);
    // Silent, drop and status faults answer before authentication is checked. Delay and empty
    // faults let the request continue to Handle. Silent and drop responses carry status 0, which
    // is also what gets logged.
    if (f != nullptr && f->kind != Fault::Delay && f->kind != Fault::Empty) {
        out = Text(f->kind == Fault::Status ? f->value : 0, "");
        out.action = f->kind == Fault::Silent ? Response::Silent
                     : f->kind == Fault::Drop ? Response::Drop
                                              : Response::Send;
        // A status fault of 401 carries a challenge, so clients can be exercised against a
        // spurious authentication failure.
        if (f->value == 401) {
            out.headers.push_back({"WWW-Authenticate", auth_.Challenge()});
        }
        Log(req, f->kind == Fault::Status ? f->value : 0, "");
        return true;
    }
    if (config_.auth == AuthScheme::None) {
        return false;
    }
    std::vector<std::pair<std::string, std::string>> accounts;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The accounts are copied under the lock so that the authentication check does not hold
        // lock_ while setparam may be replacing root's password.
        accounts = accounts_;
    }
    // A camera whose root password was never set lets everyone in.
    for (auto& a : accounts) {
        if (a.first == "root" && a.second.empty()) {
            return false;
        }
    }
    std::string user;
    // On success the request falls through to Handle, which logs it. Only rejected requests are
    // logged here.
    if (auth_.Check(req.Header("authorization"), req.method, req.target, accounts, user)) {
        return false;
    }
    out = Text(401, "401 Unauthorized\r\n");
    out.headers.push_back({"WWW-Authenticate", auth_.Challenge()});
    Log(req, 401, "");
    return true;
}

Response Camera::Handle(const Request& req)
{
    Response r;
    const Fault* f = FindFault(req.target);
    // An empty fault replaces routing with an empty 200 body. A delay fault still routes normally
    // and only sets delayMs on the response.
    if (f != nullptr && f->kind == Fault::Empty) {
        r = Text(200, "");
    } else {
        r = Route(req);
    }
    if (f != nullptr && f->kind == Fault::Delay) {
        r.delayMs = f->value;
    }
    std::string user = "-";
    std::string header = req.Header("authorization");
    if (!header.empty()) {
        // Only the user name is logged, never the credentials themselves.
        size_t u = header.find("username=\"");
        if (u != std::string::npos) {
            // The name runs up to the next quote. If no closing quote exists, find returns npos
            // and substr takes the rest of the header. Any header without a username field, such
            // as Basic, is logged as "basic".
            user = header.substr(u + 10, header.find('"', u + 10) - u - 10);
        } else {
            user = "basic";
        }
    }
    Log(req, r.status, user);
    return r;
}

Response Camera::Route(const Request& req)
{
    const std::string& p = req.path;
    // The upload check comes before the GET check because it is the only POST route.
    if (p == "/cgi-bin/admin/upload_map.cgi") {
        return req.method == "POST" ? Upload(req) : Text(400, "POST expected\r\n");
    }
    if (req.method != "GET") {
        return Text(400, "GET expected\r\n");
    }
    if (p == "/cgi-bin/admin/getparam_cache.cgi") {
        return GetParams(req.query, true);
    }
    if (p == "/cgi-bin/admin/getparam.cgi") {
        return GetParams(req.query, false);
    }
    if (p == "/cgi-bin/admin/setparam.cgi") {
        return SetParams(req.query);
    }
    if (p == "/cgi-bin/camctrl/camctrl.cgi") {
        return CamCtrl(req.query);
    }
    if (p == "/cgi-bin/admin/panorama.cgi") {
        return Panorama(req.query);
    }
    // The viewer path serves a picture only for the exact query "streamid=0". An auxiliary camera
    // serves its panorama picture in place of the fisheye one.
    if ((p == "/cgi-bin/viewer/video.jpg" && req.query == "streamid=0") || p == "/cgi-bin/video.jpg") {
        Response r = Text(200, Picture(config_.role == Role::Auxiliary));
        r.contentType = "image/jpeg";
        return r;
    }
    return Text(404, "404 Not Found\r\n");
}

Response Camera::GetParams(const std::string& query, bool cache)
{
    auto names = Split(query, '&');
    // Only the cached variant reorders. stable_partition moves any requested network_https_port
    // lines to the front while keeping the order of the other names.
    if (cache && config_.portLineFirst) {
        std::stable_partition(names.begin(), names.end(),
                              [](const std::string& n) { return n == "network_https_port"; });
    }
    std::string body;
    std::lock_guard<std::mutex> g(lock_);
    // Names that are not held in values_ are skipped without an error, and repeated names are
    // answered repeatedly, in request order.
    for (auto& n : names) {
        auto it = values_.find(n);
        if (it != values_.end()) {
            body += n + "='" + (IsPasswordName(n) ? std::string("***") : it->second) + "'\r\n";
        }
    }
    return Text(200, body);
}

Response Camera::SetParams(const std::string& query)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (auto& item : Split(query, '&')) {
        size_t eq = item.find('=');
        std::string value;
        // Every item is checked before any is applied, so one bad item rejects the whole request
        // with nothing changed. An empty query yields one empty item and is also rejected.
        if (eq == std::string::npos || eq == 0 || !PercentDecode(item.substr(eq + 1), value)) {
            return Text(400, "bad parameter\r\n");
        }
        items.push_back({item.substr(0, eq), value});
    }
    std::string body;
    std::lock_guard<std::mutex> g(lock_);
    for (auto& kv : items) {
        // Root's password is kept in accounts_ rather than values_, so getparam never returns it.
        // Every root entry is updated; if none exists, root is added at the front.
        if (kv.first == "security_user_i0_pass") {
            // The first account is root's.
            bool found = false;
            for (auto& a : accounts_) {
                if (a.first == "root") {
                    a.second = kv.second;
                    found = true;
                }
            }
            if (!found) {
                accounts_.insert(accounts_.begin(), {"root", kv.second});
            }
        } else {
            values_[kv.first] = kv.second;
        }
        std::string shown = IsPasswordName(kv.first) ? "***" : kv.second;
        // Written while lock_ is held, so the .values file records changes in the order they were
        // applied.
        Append(config_.name + ".values", kv.first + "=" + shown);
        body += kv.first + "='" + shown + "'\r\n";
    }
    return Text(200, body);
}

Response Camera::CamCtrl(const std::string& query)
{
    if (!config_.camctrl) {
        return Text(404, "404 Not Found\r\n");
    }
    std::map<std::string, std::string> answers = {
        {"getminpanangle", std::to_string(config_.minPan)},
        {"getmaxpanangle", std::to_string(config_.maxPan)},
        {"getmintiltangle", std::to_string(config_.minTilt)},
        {"getmaxtiltangle", std::to_string(config_.maxTilt)},
        {"getpanangle", "12.5"},
        {"gettiltangle", "45"},
    };
    // The whole query must equal one command name. The current angles are fixed values, not the
    // configured limits.
    auto it = answers.find(query);
    if (it == answers.end()) {
        return Text(400, "unknown command\r\n");
    }
    return Text(200, it->first + "=" + it->second + "\r\n");
}

Response Camera::Panorama(const std::string& query)
{
    if (query == "get=version") {
        // A version query is answered even when panorama is disabled, with an empty body, so a
        // client can probe for support without getting a 404.
        return Text(200, config_.panorama ? "version='1.0'\r\n" : "");
    }
    if (!config_.panorama) {
        return Text(404, "404 Not Found\r\n");
    }
    if (query == "get=fisheye") {
        bool ready;
        {
            std::lock_guard<std::mutex> g(lock_);
            ready = panoramaReady_;
        }
        // The fisheye picture stays empty until an action=start request arrives; after that it
        // stays ready for the life of the camera.
        if (!ready) {
            return Text(200, "");
        }
        Response r = Text(200, Picture(true));
        r.contentType = "image/jpeg";
        return r;
    }
    // Only the prefix is compared, so parameters following "action=start" are accepted and
    // ignored.
    if (query.compare(0, 12, "action=start") == 0) {
        std::lock_guard<std::mutex> g(lock_);
        panoramaReady_ = true;
        return Text(200, "OK\r\n");
    }
    return Text(400, "unknown panorama request\r\n");
}

const std::string& Camera::Picture(bool panorama)
{
    if (panorama) {
        // Each picture is rendered once, on first use, and cached. Concurrent first callers wait
        // in call_once until rendering finishes, and the returned reference stays valid as long as
        // the camera exists.
        std::call_once(panoramaOnce_, [this] {
            Placement at{config_.posX, config_.posY, config_.height};
            panoramaJpeg_ = RenderPanoramaJpeg(at, config_.panoramaSize, config_.panoramaSize);
        });
        return panoramaJpeg_;
    }
    std::call_once(fisheyeOnce_, [this] { fisheyeJpeg_ = RenderFisheyeJpeg(FisheyeViewOf(config_)); });
    return fisheyeJpeg_;
}

Response Camera::Upload(const Request& req)
{
    std::string ct = req.Header("content-type");
    size_t b = ct.find("boundary=");
    if (ct.compare(0, 19, "multipart/form-data") != 0 || b == std::string::npos) {
        return Text(400, "multipart body expected\r\n");
    }
    // The boundary is everything after "boundary=" to the end of the header, with one pair of
    // surrounding quotes removed.
    std::string boundary = ct.substr(b + 9);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
        boundary = boundary.substr(1, boundary.size() - 2);
    }
    // The delimiter lines may be the bare boundary, as the tool sends them,
    // or the standard form with two leading hyphens.
    const std::string& body = req.body;
    std::string delim = boundary;
    // The bare form is tried first. If the body does not start with it, the "--" form is assumed,
    // and the check below rejects bodies matching neither.
    if (body.compare(0, delim.size() + 2, delim + "\r\n") != 0) {
        delim = "--" + boundary;
    }
    std::string closing = "\r\n" + delim + "--\r\n";
    size_t headEnd = body.find("\r\n\r\n");
    // The body must open with a delimiter line, have a part header naming the "fimage" field, and
    // end with the closing delimiter. Only the first part header is searched.
    if (body.compare(0, delim.size() + 2, delim + "\r\n") != 0 || headEnd == std::string::npos ||
        body.size() < headEnd + 4 + closing.size() ||
        body.compare(body.size() - closing.size(), closing.size(), closing) != 0 ||
        body.substr(0, headEnd).find("name=\"fimage\"") == std::string::npos) {
        return Text(400, "malformed multipart body\r\n");
    }
    // The table is the bytes between the blank line after the part header and the closing
    // delimiter, so a trailing CRLF belongs to the delimiter and not to the table.
    std::string table = body.substr(headEnd + 4, body.size() - closing.size() - headEnd - 4);
    uint32_t columns = 0, rows = 0;
    bool valid = TableIsValid(table, columns, rows);
    // A configured upload_answer of 0 to 9 overrides the verdict; -1 lets validity decide, with 0
    // for valid and 1 for invalid.
    int answer = config_.uploadAnswer >= 0 ? config_.uploadAnswer : (valid ? 0 : 1);
    std::string line;
    int k;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The counter starts at 1 and is taken under the lock, so concurrent uploads get distinct
        // file numbers.
        k = ++uploads_;
    }
    std::ofstream(stateDir_ + "/" + config_.name + "-upload-" + std::to_string(k) + ".bin", std::ios::binary)
        .write(table.data(), static_cast<std::streamsize>(table.size()));
    line = "upload " + std::to_string(k) + " size=" + std::to_string(table.size()) +
           " valid=" + (valid ? "1" : "0") + " result=" + std::to_string(answer);
    // An empty grid has no cells to measure.
    if (valid && aux_ != nullptr && columns != 0 && rows != 0) {
        FisheyeView v = FisheyeViewOf(config_);
        // A valid table holds at most kMaxTableCells cells, so each dimension fits in an int for
        // the casts below.
        std::vector<uint32_t> cells(static_cast<size_t>(columns) * rows);
        // The cells start at offset 144 and fill exactly 4 x columns x rows bytes, which
        // TableIsValid already matched against the blob size.
        memcpy(cells.data(), table.data() + 144, cells.size() * 4);
        Placement at{aux_->posX, aux_->posY, aux_->height};
        SteeringError e =
            MeasureSteering(v, at, cells.data(), static_cast<int>(columns), static_cast<int>(rows), 0.9);
        char buf[160];
        snprintf(buf, sizeof buf, " cells=%d invalid=%d mean_deg=%.3f max_deg=%.3f", e.cells, e.invalid,
                 e.meanDeg, e.maxDeg);
        line += buf;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        Append(config_.name + ".uploads", line);
    }
    return Text(200, "upload_result='" + std::to_string(answer) + "'\r\n");
}

}  // namespace camsim
