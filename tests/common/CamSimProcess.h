// A camsim process on loopback for the tests that talk to cameras: started
// with the given --camera settings in a state folder of its own, stopped and
// cleared away when the object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct CamSimCamera {
    std::string name;
    std::string role;
    std::string ip;
    int http = 0;
    int https = 0;
    std::string mac;
    // The login it takes, NAME:PASSWORD, as camsim prints it for users.
    std::string user;
};

class CamSimProcess {
public:
    // Each entry is one --camera value; discovery takes a free port.
    explicit CamSimProcess(const std::vector<std::string>& cameras);
    ~CamSimProcess();
    CamSimProcess(const CamSimProcess&) = delete;
    CamSimProcess& operator=(const CamSimProcess&) = delete;

    // camsim reported "ready"; when not, it has been stopped.
    bool ok() const { return ready; }
    const CamSimCamera& Camera(const std::string& name) const { return cameras.at(name); }
    int DiscoveryPort() const { return discoveryPort; }
    // The CA certificate that signed the cameras' HTTPS certificates.
    const std::string& Ca() const { return ca; }
    // The folder of the logs and the uploaded tables.
    const std::string& StateDir() const { return stateDir; }
    // A file of the state folder ("ctrl.log", "ctrl.values", ...) whole;
    // empty when it does not exist.
    std::string Read(const std::string& file) const;
    // Lines of NAME.log (one request each) or NAME.values.
    std::vector<std::string> Lines(const std::string& file) const;
    // Requests logged for a camera whose target starts with prefix, login
    // challenges left out.
    int CountRequests(const std::string& name, const std::string& prefix) const;

private:
    void ReadReport(int fd);
    void Stop();

    pid_t pid = -1;
    bool ready = false;
    std::string stateDir;
    std::string ca;
    int discoveryPort = 0;
    std::map<std::string, CamSimCamera> cameras;
};
