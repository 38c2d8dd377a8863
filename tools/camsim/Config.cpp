// Camera configuration: role defaults, settings, and the config file reader.
#include "Config.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace camsim {

// Accepts only a whole base-10 number within [min, max]. Empty text, trailing characters and
// values that overflow long long (errno set) are all rejected.
bool ParseInt(const std::string& text, long long min, long long max, long long& out)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < min || v > max) {
        return false;
    }
    out = v;
    return true;
}

// Rejects empty text and trailing characters.
static bool ParseDouble(const std::string& text, double& out)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}

// Strips spaces, tabs and line ends from both ends; text made only of these becomes empty.
static std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) {
        return "";
    }
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Each camera starts with the account root:camsim.
CameraConfig DefaultCamera(Role role, int index)
{
    CameraConfig c;
    c.role = role;
    char mac[16];
    // The index sets the low six hex digits, so camera 0 gets 0002D1000010 and camera 1 gets
    // 0002D1000011.
    snprintf(mac, sizeof mac, "0002D1%06X", 0x10 + index);
    c.mac = mac;
    c.accounts.push_back({"root", "camsim"});
    // The two roles differ in identity strings, resolutions, camctrl and panorama support, and
    // placement. Only the auxiliary camera gets pan and tilt limits and a position.
    if (role == Role::Controller) {
        c.name = "ctrl" + std::to_string(index);
        c.firmware = "FE8180-HLVN-0102";
        c.model = "FE8180";
        c.hostname = "fisheye-" + std::to_string(index);
        c.resolutions = "1920x1920,1280x1280,640x640";
        c.camctrl = false;
        c.panorama = false;
        c.height = 3.0;
    } else {
        c.name = "aux" + std::to_string(index);
        c.firmware = "SD9364-HLVN-0105";
        c.model = "SD9364";
        c.hostname = "ptz-" + std::to_string(index);
        c.resolutions = "1920x1080,1280x720,640x480";
        c.camctrl = true;
        c.panorama = true;
        c.minPan = 0;
        c.maxPan = 360;
        c.minTilt = 0;
        c.maxTilt = 90;
        c.posX = 2.0;
        c.posY = 1.0;
        c.height = 2.8;
    }
    return c;
}

static bool ParseFault(const std::string& value, Fault& f)
{
    // The last colon splits the value, so a prefix may itself contain colons. Example:
    // "/cgi-bin/admin/getparam.cgi:503" gives that prefix with a 503 status fault. An empty prefix
    // is rejected.
    size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    f.prefix = value.substr(0, colon);
    std::string action = value.substr(colon + 1);
    long long n = 0;
    if (action == "silent") {
        f.kind = Fault::Silent;
    } else if (action == "drop") {
        f.kind = Fault::Drop;
    } else if (action == "empty") {
        f.kind = Fault::Empty;
    } else if (action.compare(0, 6, "delay=") == 0 && ParseInt(action.substr(6), 0, 600000, n)) {
        f.kind = Fault::Delay;
        f.value = static_cast<int>(n);
    } else if (ParseInt(action, 100, 599, n)) {
        f.kind = Fault::Status;
        f.value = static_cast<int>(n);
    } else {
        return false;
    }
    return true;
}

bool ApplySetting(CameraConfig& c, const std::string& key, const std::string& value, std::string& error)
{
    long long n = 0;
    auto integer = [&](long long min, long long max, int& out) {
        if (!ParseInt(value, min, max, n)) {
            return false;
        }
        out = static_cast<int>(n);
        return true;
    };
    auto boolean = [&](bool& out) {
        if (value != "0" && value != "1") {
            return false;
        }
        out = value == "1";
        return true;
    };
    bool ok = true;
    // Each branch sets `ok` and stores the value, so the field is written even when `ok` ends up
    // false. An unknown key returns early with its own message.
    if (key == "name") {
        ok = !value.empty() && value.find_first_of("/ \t") == std::string::npos;
        c.name = value;
    } else if (key == "role") {
        ok = value == "controller" || value == "auxiliary";
        c.role = value == "auxiliary" ? Role::Auxiliary : Role::Controller;
    } else if (key == "ip") {
        // Cameras live on loopback only.
        ok = value.compare(0, 4, "127.") == 0;
        c.ip = value;
    } else if (key == "http_port") {
        ok = integer(0, 65535, c.httpPort);
    } else if (key == "https_port") {
        // -1 is allowed here, unlike http_port.
        ok = integer(-1, 65535, c.httpsPort);
    } else if (key == "auth") {
        ok = value == "none" || value == "basic" || value == "digest";
        c.auth = value == "none"    ? AuthScheme::None
                 : value == "basic" ? AuthScheme::Basic
                                    : AuthScheme::Digest;
    } else if (key == "user" || key == "account") {
        // user=NAME:PASSWORD replaces the accounts; account= adds one.
        size_t colon = value.find(':');
        // The split is at the first colon, so a password may contain colons but a name may not.
        // "user" clears the accounts first, which also drops the default root account.
        ok = colon != std::string::npos && colon > 0;
        if (ok) {
            if (key == "user") {
                c.accounts.clear();
            }
            c.accounts.push_back({value.substr(0, colon), value.substr(colon + 1)});
        }
    } else if (key == "firmware") {
        ok = value.size() <= 43;
        c.firmware = value;
    } else if (key == "model") {
        ok = value.size() <= 43;
        c.model = value;
    } else if (key == "mac") {
        // Exactly twelve characters, uppercase hex digits only.
        ok = value.size() == 12 && value.find_first_not_of("0123456789ABCDEF") == std::string::npos;
        c.mac = value;
    } else if (key == "hostname") {
        ok = value.size() <= 64;
        c.hostname = value;
    } else if (key == "resolutions") {
        c.resolutions = value;
    } else if (key == "center") {
        size_t x = value.find('x');
        long long a = 0, b = 0;
        // The form is WIDTHxHEIGHT split at the first 'x', for example "960x960". Both parts range
        // from 0 to 20000.
        ok = x != std::string::npos && ParseInt(value.substr(0, x), 0, 20000, a) &&
             ParseInt(value.substr(x + 1), 0, 20000, b);
        c.centerX = static_cast<int>(a);
        c.centerY = static_cast<int>(b);
    } else if (key == "radius") {
        ok = integer(1, 20000, c.radius);
    } else if (key == "picture") {
        size_t x = value.find('x');
        long long a = 0, b = 0;
        ok = x != std::string::npos && ParseInt(value.substr(0, x), 16, 8192, a) &&
             ParseInt(value.substr(x + 1), 16, 8192, b);
        c.pictureWidth = static_cast<int>(a);
        c.pictureHeight = static_cast<int>(b);
    } else if (key == "pan_limits" || key == "tilt_limits") {
        // The search starts at index 1, so a leading colon fails. Example: "-90:90" sets min -90
        // and max 90. The order of min and max is not checked.
        size_t colon = value.find(':', 1);
        long long a = 0, b = 0;
        ok = colon != std::string::npos && ParseInt(value.substr(0, colon), -360, 360, a) &&
             ParseInt(value.substr(colon + 1), -360, 360, b);
        (key == "pan_limits" ? c.minPan : c.minTilt) = static_cast<int>(a);
        (key == "pan_limits" ? c.maxPan : c.maxTilt) = static_cast<int>(b);
    } else if (key == "camctrl") {
        ok = boolean(c.camctrl);
    } else if (key == "panorama") {
        ok = boolean(c.panorama);
    } else if (key == "panorama_size") {
        ok = integer(16, 8192, c.panoramaSize);
    } else if (key == "flip") {
        ok = boolean(c.flip);
    } else if (key == "mirror") {
        ok = boolean(c.mirror);
    } else if (key == "https_policy") {
        ok = integer(0, 1, c.httpsPolicy);
    } else if (key == "port_line_first") {
        ok = boolean(c.portLineFirst);
    } else if (key == "upload_answer") {
        ok = integer(-1, 9, c.uploadAnswer);
    } else if (key == "fault") {
        Fault f;
        ok = ParseFault(value, f);
        // The fault is appended even when parsing failed; the false result is still reported.
        c.faults.push_back(f);
    } else if (key == "discovery_repeat") {
        ok = integer(0, 16, c.discoveryRepeat);
    } else if (key == "discovery_second_ip") {
        c.discoverySecondIp = value;
        ok = value.size() < 20;
    } else if (key == "discovery_event") {
        ok = integer(0, 1000, c.discoveryEvent);
    } else if (key == "position") {
        size_t a = value.find(':');
        size_t b = a == std::string::npos ? a : value.find(':', a + 1);
        // The form is X:Y:HEIGHT, for example "2:1:2.8". All three must parse as numbers, and the
        // height must exceed 0.1.
        ok = b != std::string::npos && ParseDouble(value.substr(0, a), c.posX) &&
             ParseDouble(value.substr(a + 1, b - a - 1), c.posY) &&
             ParseDouble(value.substr(b + 1), c.height) && c.height > 0.1;
    } else {
        error = "unknown setting '" + key + "'";
        return false;
    }
    if (!ok) {
        error = "bad value for '" + key + "'";
    }
    return ok;
}

// The spec is a comma-separated key=value list, for example "role=auxiliary,http_port=8081". Empty
// items, such as those left by a trailing comma, are skipped.
bool ParseCameraSpec(const std::string& spec, int index, CameraConfig& out, std::string& error)
{
    std::vector<std::pair<std::string, std::string>> items;
    size_t start = 0;
    // Using <= lets an empty spec or a trailing comma produce one final empty item, which is then
    // skipped.
    while (start <= spec.size()) {
        size_t comma = spec.find(',', start);
        std::string item = spec.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) {
            size_t eq = item.find('=');
            if (eq == std::string::npos) {
                error = "setting without '=': " + item;
                return false;
            }
            items.push_back({item.substr(0, eq), item.substr(eq + 1)});
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    Role role = Role::Controller;
    // The role is found first because DefaultCamera chooses its defaults by role. The later
    // settings are then applied over those defaults in their given order.
    for (auto& kv : items) {
        if (kv.first == "role" && kv.second == "auxiliary") {
            role = Role::Auxiliary;
        }
    }
    out = DefaultCamera(role, index);
    for (auto& kv : items) {
        if (!ApplySetting(out, kv.first, kv.second, error)) {
            return false;
        }
    }
    return true;
}

bool LoadConfigFile(const std::string& path, Config& config, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    CameraConfig* cam = nullptr;
    while (std::getline(in, line)) {
        lineNo++;
        // Each line is trimmed, so indentation and CR line ends are accepted. Blank lines and
        // lines starting with '#' are skipped.
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Errors carry "path:line: " in front of the message.
        std::string where = path + ":" + std::to_string(lineNo) + ": ";
        if (line.front() == '[' && line.back() == ']') {
            std::string head = Trim(line.substr(1, line.size() - 2));
            if (head.compare(0, 7, "camera ") != 0) {
                error = where + "unknown section";
                return false;
            }
            // The role decides the defaults, so it is read from the name line:
            // [camera NAME] or [camera NAME auxiliary].
            std::string rest = Trim(head.substr(7));
            Role role = Role::Controller;
            size_t sp = rest.find(' ');
            if (sp != std::string::npos) {
                std::string r = Trim(rest.substr(sp + 1));
                rest = rest.substr(0, sp);
                if (r == "auxiliary") {
                    role = Role::Auxiliary;
                } else if (r != "controller") {
                    error = where + "unknown role";
                    return false;
                }
            }
            // The camera's index is the number of cameras before it, so its default name and MAC
            // follow the file order.
            config.cameras.push_back(DefaultCamera(role, static_cast<int>(config.cameras.size())));
            // push_back may reallocate the vector, so cam is taken again after every push, and the
            // previous pointer is not used afterwards.
            cam = &config.cameras.back();
            cam->name = rest;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = where + "expected key = value";
            return false;
        }
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        // Only discovery_port and state_dir may appear before the first section. A discovery_port
        // value that is out of range also ends up reported as an unknown global setting.
        if (cam == nullptr) {
            long long n = 0;
            if (key == "discovery_port" && ParseInt(value, 0, 65535, n)) {
                config.discoveryPort = static_cast<int>(n);
            } else if (key == "state_dir") {
                config.stateDir = value;
            } else {
                error = where + "unknown global setting";
                return false;
            }
            continue;
        }
        std::string e;
        // Keys after a section header apply to that camera, with the same rules as a command-line
        // spec.
        if (!ApplySetting(*cam, key, value, e)) {
            error = where + e;
            return false;
        }
    }
    return true;
}

}  // namespace camsim
