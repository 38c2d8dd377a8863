// Configuration of the simulated cameras: one record per camera, read from
// --camera options ("key=value,key=value") or from a small file with
// "[camera NAME]" sections of "key = value" lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace camsim {

enum class Role { Controller, Auxiliary };
enum class AuthScheme { None, Basic, Digest };

// What a camera does to a request whose path?query starts with `prefix`
// ("*" matches every request).
struct Fault {
    enum Kind { Status, Silent, Drop, Empty, Delay } kind = Status;
    std::string prefix;
    int value = 0;  // the status, or the delay in ms
};

struct CameraConfig {
    std::string name;
    Role role = Role::Controller;
    std::string ip = "127.0.0.1";
    int httpPort = 0;   // 0: any free port
    int httpsPort = 0;  // 0: any free port; -1: no HTTPS
    AuthScheme auth = AuthScheme::Digest;
    std::vector<std::pair<std::string, std::string>> accounts;  // user, password
    std::string firmware;
    std::string model;
    std::string mac;  // 12 upper-case hex digits
    std::string hostname;
    std::string resolutions;
    int centerX = 960, centerY = 960, radius = 940;
    int pictureWidth = 1920, pictureHeight = 1920;
    int minPan = -170, maxPan = 170, minTilt = 0, maxTilt = 90;
    bool camctrl = true;  // answers camctrl.cgi (a fisheye camera may not)
    bool panorama = false;
    int panoramaSize = 1024;
    bool flip = false, mirror = false;
    int httpsPolicy = 1;
    bool portLineFirst = false;  // order of the two getparam_cache lines
    int uploadAnswer = -1;       // -1: from the table check; else forced digit
    std::vector<Fault> faults;
    int discoveryRepeat = 1;        // replies per probe
    std::string discoverySecondIp;  // a second reply with another IP
    int discoveryEvent = 1;         // event code of the replies
    bool discoveryAnswer = true;
    // Scene: where the camera sits above the floor, in metres.
    double posX = 0, posY = 0, height = 3.0;
};

struct Config {
    std::vector<CameraConfig> cameras;
    int discoveryPort = 19750;
    std::string stateDir;
};

// Fills the role's defaults (model, MAC, values) into a camera; `index`
// keeps MACs and names apart.
CameraConfig DefaultCamera(Role role, int index);

// Applies one "key=value" setting; false with a message in `error` when the
// key or value is unknown.
bool ApplySetting(CameraConfig& cam, const std::string& key, const std::string& value, std::string& error);

// "role=auxiliary,name=ptz,auth=basic,..." (role first, if given).
bool ParseCameraSpec(const std::string& spec, int index, CameraConfig& out, std::string& error);

bool LoadConfigFile(const std::string& path, Config& config, std::string& error);

bool ParseInt(const std::string& text, long long min, long long max, long long& out);

}  // namespace camsim
