// Starts camsim, reads what it reports until "ready", stops it with SIGTERM.
#include "CamSimProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads the text as a base-10 number; text with no leading digits gives 0, and no error is
// reported, so a bad port value reads as 0.
int Number(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// "camera NAME key=value key=value ..."
CamSimCamera CameraOf(const std::string& line)
{
    // The first two words are the "camera" tag and the name. Words without '=' are skipped,
    // unknown keys are ignored and a repeated key keeps its last value; "camera ctrl
    // role=controller http=8080" gives name "ctrl", role "controller" and http 8080.
    std::istringstream in(line);
    std::string word;
    CamSimCamera c;
    in >> word >> c.name;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        // Split at the first '=', so a value may itself hold '='.
        std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "role") {
            c.role = value;
        } else if (key == "ip") {
            c.ip = value;
        } else if (key == "http") {
            c.http = Number(value);
        } else if (key == "https") {
            c.https = Number(value);
        } else if (key == "mac") {
            c.mac = value;
        } else if (key == "user") {
            c.user = value;
        }
    }
    return c;
}

}  // namespace

CamSimProcess::CamSimProcess(const std::vector<std::string>& cameraSettings)
{
    // mkdtemp fills in the XXXXXX in place. When it fails, stateDir stays empty and pid stays -1,
    // so ok() is false and the destructor has no folder to remove.
    char folder[] = "/tmp/camsim-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return;
    }
    stateDir = folder;
    // With VM_BIN_DIR unset, camsim is taken from the current directory.
    const char* bin = getenv("VM_BIN_DIR");
    std::string program = std::string(bin != nullptr ? bin : ".") + "/camsim";
    // Discovery port 0 leaves the choice to camsim, which reports the port it took on a
    // "discovery" line.
    std::vector<std::string> args = {program, "--state-dir", stateDir, "--discovery-port", "0"};
    for (const auto& c : cameraSettings) {
        args.push_back("--camera");
        args.push_back(c);
    }
    // argv points into the strings of args, which must stay alive and unchanged until execv.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
        return;
    }
    // The child's stdout becomes the pipe's write end, which carries the report lines.
    pid = fork();
    if (pid == 0) {
        // A test that dies (a sanitizer's halt) must not leave camsim
        // holding the test's output open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // execv returns only on failure; _exit then leaves without running the parent's atexit
        // handlers or flushing its copied buffers.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must close its write end, or fgets in ReadReport would never see end of file if
    // camsim exited before "ready".
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return;
    }
    ReadReport(out[0]);
    // The report ended without "ready", so any running camsim is killed and reaped.
    if (!ready) {
        Stop();
    }
}

void CamSimProcess::ReadReport(int fd)
{
    // The FILE takes over fd, and fclose closes it. A line longer than 1023 characters arrives in
    // several fgets pieces, each handled as a line of its own.
    FILE* in = fdopen(fd, "r");
    if (in == nullptr) {
        close(fd);
        return;
    }
    char line[1024];
    while (fgets(line, sizeof(line), in) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // Reading stops here, and the pipe's read end is closed with the FILE.
        if (text == "ready") {
            ready = true;
            break;
        }
        if (text.compare(0, 3, "ca ") == 0) {
            ca = text.substr(3);
        } else if (text.compare(0, 10, "discovery ") == 0) {
            discoveryPort = Number(text.substr(10));
        } else if (text.compare(0, 7, "camera ") == 0) {
            CamSimCamera c = CameraOf(text);
            // A camera reported twice keeps its last report.
            cameras[c.name] = c;
        }
    }
    fclose(in);
}

void CamSimProcess::Stop()
{
    // pid is -1 after a stop or a failed fork, so a second Stop does nothing; waitpid reaps the
    // child so no zombie stays.
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
}

CamSimProcess::~CamSimProcess()
{
    Stop();
    if (!stateDir.empty()) {
        std::error_code ignored;
        // The error_code form reports failure instead of throwing, so the destructor cannot throw.
        std::filesystem::remove_all(stateDir, ignored);
    }
}

std::string CamSimProcess::Read(const std::string& file) const
{
    std::ifstream in(stateDir + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> CamSimProcess::Lines(const std::string& file) const
{
    std::vector<std::string> lines;
    std::ifstream in(stateDir + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

int CamSimProcess::CountRequests(const std::string& name, const std::string& prefix) const
{
    int count = 0;
    for (const auto& line : Lines(name + ".log")) {
        // "GET /path?query status user=... tls=..."; a login challenge
        // (401 before the credentials) is not a request of its own.
        size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, prefix.size(), prefix) == 0 &&
            line.find(" 401 user=-") == std::string::npos) {
            count++;
        }
    }
    return count;
}
