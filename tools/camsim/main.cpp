// camsim: simulated cameras on loopback. See Usage() for the command line.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "Camera.h"
#include "Config.h"
#include "Discovery.h"
#include "HttpServer.h"
#include "Tls.h"

using namespace camsim;

static void Usage()
{
    fputs(
        "usage: camsim [--config FILE] [--camera SETTINGS]... [--discovery-port N] [--state-dir DIR]\n"
        "  Simulates cameras on loopback; without --camera or --config: one controller\n"
        "  and one auxiliary camera. SETTINGS is key=value,key=value; keys:\n"
        "    role=controller|auxiliary name= ip=127.x.y.z http_port= https_port= (0 any, -1 none)\n"
        "    auth=none|basic|digest user=NAME:PASSWORD account=NAME:PASSWORD\n"
        "    firmware= model= mac=12HEX hostname= resolutions=WxH,... picture=WxH center=XxY radius=\n"
        "    pan_limits=MIN:MAX tilt_limits=MIN:MAX camctrl=0|1 panorama=0|1 panorama_size=\n"
        "    flip=0|1 mirror=0|1 https_policy=0|1 port_line_first=0|1 upload_answer=DIGIT\n"
        "    fault=PREFIX:STATUS|silent|drop|empty|delay=MS   (PREFIX of path?query, or *)\n"
        "    discovery_repeat=N discovery_second_ip=IP discovery_event=N position=X:Y:HEIGHT\n"
        "  --discovery-port 0 takes any free port (default 19750).\n"
        "  Prints 'state DIR', 'ca FILE', 'discovery PORT', one 'camera ...' line each, then 'ready'.\n"
        "  Ends on SIGTERM or SIGINT.\n",
        stderr);
}

int main(int argc, char** argv)
{
    Config config;
    std::vector<std::string> specs;
    // Every option takes a value; an unknown option, one given without a value, or a
    // --discovery-port value outside 0..65535 shows the usage and exits with 2, or with 0 for
    // --help.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        std::string error;
        long long n = 0;
        if (a == "--config" && hasValue) {
            // A config file loads into the same Config, so it can be combined with later options;
            // on failure the message is printed and the run ends with 2.
            if (!LoadConfigFile(argv[++i], config, error)) {
                fprintf(stderr, "camsim: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "--camera" && hasValue) {
            specs.push_back(argv[++i]);
        } else if (a == "--discovery-port" && hasValue && ParseInt(argv[i + 1], 0, 65535, n)) {
            config.discoveryPort = static_cast<int>(n);
            i++;
        } else if (a == "--state-dir" && hasValue) {
            config.stateDir = argv[++i];
        } else {
            Usage();
            return a == "--help" ? 0 : 2;
        }
    }
    // Specs are parsed only after all arguments are read, so cameras from --camera always come
    // after any cameras a --config file added. Each spec gets the number of cameras so far as its
    // index.
    for (const auto& spec : specs) {
        CameraConfig c;
        std::string error;
        if (!ParseCameraSpec(spec, static_cast<int>(config.cameras.size()), c, error)) {
            fprintf(stderr, "camsim: --camera %s: %s\n", spec.c_str(), error.c_str());
            return 2;
        }
        config.cameras.push_back(c);
    }
    // With no cameras from either source, the default set is exactly one controller and one
    // auxiliary camera, with indexes 0 and 1.
    if (config.cameras.empty()) {
        config.cameras.push_back(DefaultCamera(Role::Controller, 0));
        config.cameras.push_back(DefaultCamera(Role::Auxiliary, 1));
    }
    if (config.stateDir.empty()) {
        // mkdtemp replaces the XXXXXX in place and creates a fresh directory, so tmpl then holds
        // the real path.
        char tmpl[] = "/tmp/camsim-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            perror("camsim: mkdtemp");
            return 1;
        }
        config.stateDir = tmpl;
    } else {
        // The result is not checked, so an existing directory given with --state-dir is used as it
        // is.
        mkdir(config.stateDir.c_str(), 0700);
    }

    // Signals are taken by sigwait below, not by every thread.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    // The mask is set before any thread starts, so the server and discovery threads inherit it and
    // only sigwait in main receives these signals.
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    // With SIGPIPE ignored, a write to a socket the client has closed fails with an error instead
    // of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // The first auxiliary camera in the list is handed to every camera, or null when there is
    // none. The pointer stays valid because config.cameras is not changed after this point.
    const CameraConfig* aux = nullptr;
    for (const auto& c : config.cameras) {
        if (c.role == Role::Auxiliary && aux == nullptr) {
            aux = &c;
        }
    }
    // cameras owns the objects; cameraPtrs holds the same pointers for the discovery thread, and
    // each Listener refers to its camera.
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<Camera*> cameraPtrs;
    std::vector<Listener> listeners;
    std::vector<std::string> ips;
    bool anyTls = false;
    for (const auto& c : config.cameras) {
        cameras.push_back(std::make_unique<Camera>(c, aux, config.stateDir));
        Camera* cam = cameras.back().get();
        cameraPtrs.push_back(cam);
        // The ports are copied into locals, so config keeps the requested value. The copies are
        // what SetPorts gets, and the printed lines read the ports back from the camera.
        int http = c.httpPort;
        int fd = ListenTcp(c.ip, http);
        if (fd < 0) {
            fprintf(stderr, "camsim: cannot listen on %s:%d: %s\n", c.ip.c_str(), c.httpPort,
                    strerror(errno));
            return 1;
        }
        listeners.push_back({fd, cam, false});
        int https = c.httpsPort;
        // A negative https port means no TLS listener for this camera. Only a TLS listener sets
        // anyTls, so the certificate is made only when some camera serves HTTPS.
        if (https >= 0) {
            fd = ListenTcp(c.ip, https);
            if (fd < 0) {
                fprintf(stderr, "camsim: cannot listen on %s:%d: %s\n", c.ip.c_str(), c.httpsPort,
                        strerror(errno));
                return 1;
            }
            listeners.push_back({fd, cam, true});
            anyTls = true;
        }
        cam->SetPorts(http, https);
        ips.push_back(c.ip);
    }
    SSL_CTX* tls = nullptr;
    std::string caPath = config.stateDir + "/camsim-ca.pem";
    if (anyTls) {
        std::string error;
        // The certificate names every camera address collected above, so one context serves all
        // TLS listeners.
        tls = MakeServerContext(ips, caPath, error);
        if (tls == nullptr) {
            fprintf(stderr, "camsim: %s\n", error.c_str());
            return 1;
        }
    }
    // The port is copied into a local, and the copy, not config.discoveryPort, is what the
    // 'discovery' line prints.
    int discoveryPort = config.discoveryPort;
    int udp = ListenUdp(discoveryPort);
    if (udp < 0) {
        fprintf(stderr, "camsim: cannot bind discovery port %d: %s\n", config.discoveryPort, strerror(errno));
        return 1;
    }

    // These lines go out in a fixed order and end with 'ready', so a process reading stdout can
    // wait for 'ready' before it uses the cameras.
    printf("state %s\n", config.stateDir.c_str());
    if (anyTls) {
        printf("ca %s\n", caPath.c_str());
    }
    printf("discovery %d\n", discoveryPort);
    for (Camera* cam : cameraPtrs) {
        const CameraConfig& c = cam->config();
        // The login a user types in Select Camera: the first account's.
        std::string login =
            c.accounts.empty() ? "" : " user=" + c.accounts[0].first + ":" + c.accounts[0].second;
        printf("camera %s role=%s ip=%s http=%d https=%d mac=%s%s\n", c.name.c_str(),
               c.role == Role::Controller ? "controller" : "auxiliary", c.ip.c_str(), cam->httpPort(),
               cam->httpsPort(), c.mac.c_str(), login.c_str());
    }
    printf("ready\n");
    // stdout is flushed here because, when it is a pipe, it is buffered and the reader would
    // otherwise not see 'ready'.
    fflush(stdout);

    std::atomic<bool> stop{false};
    // Both threads get const references to locals of main. This works because main waits on both
    // threads before it leaves.
    std::thread server(ServeForever, std::cref(listeners), tls, std::cref(stop));
    std::thread discovery(ServeDiscovery, udp, std::cref(cameraPtrs), std::cref(stop));
    int sig = 0;
    // The call blocks until SIGTERM or SIGINT arrives. Setting stop then lets both serving loops
    // end so that the joins return.
    sigwait(&sigs, &sig);
    stop = true;
    server.join();
    discovery.join();
    // Connection threads are detached and may still hold the cameras: leave
    // without running destructors.
    fflush(stdout);
    // _exit skips destructors and stdio flushing, which is why stdout is flushed just before it.
    _exit(0);
}
