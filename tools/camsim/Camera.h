// One simulated camera: its values, accounts, faults and the requests it
// serves; records what it was sent in the state folder:
//   NAME.log      one line per request (passwords masked)
//   NAME.values   the values written through setparam.cgi (passwords masked)
//   NAME.uploads  one line per uploaded table: result and steering error
//   NAME-upload-K.bin  the uploaded tables
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "Auth.h"
#include "Config.h"
#include "HttpServer.h"
#include "Scene.h"

namespace camsim {

class Camera : public Handler {
public:
    // `aux` is the pan-tilt camera whose ground truth an uploaded table is
    // measured against (null: none).
    Camera(const CameraConfig& config, const CameraConfig* aux, std::string stateDir);

    void SetPorts(int httpPort, int httpsPort);
    const CameraConfig& config() const { return config_; }
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }

    bool Precheck(const Request& req, Response& out) override;
    Response Handle(const Request& req) override;

private:
    const Fault* FindFault(const std::string& target) const;
    Response Route(const Request& req);
    Response GetParams(const std::string& query, bool cache);
    Response SetParams(const std::string& query);
    Response CamCtrl(const std::string& query);
    Response Panorama(const std::string& query);
    Response Upload(const Request& req);
    const std::string& Picture(bool panorama);
    void Log(const Request& req, int status, const std::string& user);
    void Append(const std::string& file, const std::string& line);

    CameraConfig config_;
    const CameraConfig* aux_;
    std::string stateDir_;
    Authenticator auth_;
    int httpPort_ = 0, httpsPort_ = 0;

    std::mutex lock_;  // guards what follows
    std::vector<std::pair<std::string, std::string>> accounts_;
    std::map<std::string, std::string> values_;
    bool panoramaReady_ = false;
    int uploads_ = 0;

    std::once_flag fisheyeOnce_, panoramaOnce_;
    std::string fisheyeJpeg_, panoramaJpeg_;
};

// Percent-decoding of a query value; false for a broken escape.
bool PercentDecode(const std::string& in, std::string& out);

// A request target with the values of password parameters masked.
std::string MaskTarget(const std::string& target);

}  // namespace camsim
