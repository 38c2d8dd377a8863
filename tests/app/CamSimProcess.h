// A camsim process on loopback for the camera-access tests: started with the
// given --camera settings, stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct CamSimCamera {
    std::string name;
    std::string ip;
    int http = 0;
    int https = 0;
    std::string mac;
};

class CamSimProcess {
public:
    // Each entry is one --camera value; discovery takes a free port.
    explicit CamSimProcess(const std::vector<std::string>& cameras);
    ~CamSimProcess();

    bool ok() const { return ready; }
    const CamSimCamera& Camera(const std::string& name) const { return cameras.at(name); }
    int DiscoveryPort() const { return discoveryPort; }
    // The folder of the logs and the uploaded tables.
    const std::string& StateDir() const { return stateDir; }
    // Lines of NAME.log (one request each) or NAME.values.
    std::vector<std::string> Lines(const std::string& file) const;
    // Requests logged for a camera whose target starts with prefix, login
    // challenges left out.
    int CountRequests(const std::string& name, const std::string& prefix) const;

private:
    pid_t pid = -1;
    bool ready = false;
    std::string stateDir;
    int discoveryPort = 0;
    std::map<std::string, CamSimCamera> cameras;
};
