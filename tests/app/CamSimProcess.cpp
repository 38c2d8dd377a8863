// Starts camsim, reads what it reports until "ready", stops it with SIGTERM.
#include "CamSimProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

static std::string Field(const std::string& line, const std::string& key)
{
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) {
        return std::string();
    }
    at += key.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

static int Number(const std::string& text)
{
    // Parses leading decimal digits; an empty or non-numeric text gives 0.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

CamSimProcess::CamSimProcess(const std::vector<std::string>& cameraSettings)
{
    const char* bin = getenv("VM_BIN_DIR");
    std::string program = std::string(bin != nullptr ? bin : ".") + "/camsim";
    std::vector<std::string> args = {program, "--discovery-port", "0"};
    for (const auto& c : cameraSettings) {
        args.push_back("--camera");
        args.push_back(c);
    }
    std::vector<char*> argv;
    for (auto& a : args) {
        // argv points into the strings of args, which stay alive until after execv.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
        // If the pipe fails, pid stays -1 and ready stays false, so ok() reports the failure.
        return;
    }
    pid = fork();
    if (pid == 0) {
        // A test that dies (a sanitizer's halt) must not leave camsim
        // holding the test's output open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The child's stdout becomes the pipe's write end. Both original descriptors are then
        // closed so only stdout holds it.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the parent then reads end of file and ready stays false.
        _exit(127);
    }
    // The parent drops its write end so that fgets sees end of file once the child exits, instead
    // of blocking.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return;
    }
    FILE* in = fdopen(out[0], "r");
    char line[1024];
    while (in != nullptr && fgets(line, sizeof(line), in) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        if (text == "ready") {
            ready = true;
            break;
        }
        // Report lines before "ready" take the forms "state DIR", "discovery PORT" and "camera
        // NAME ip=... http=... https=... mac=...".
        if (text.compare(0, 6, "state ") == 0) {
            stateDir = text.substr(6);
        } else if (text.compare(0, 10, "discovery ") == 0) {
            discoveryPort = Number(text.substr(10));
        } else if (text.compare(0, 7, "camera ") == 0) {
            CamSimCamera c;
            c.name = text.substr(7, text.find(' ', 7) - 7);
            c.ip = Field(text, "ip");
            c.http = Number(Field(text, "http"));
            c.https = Number(Field(text, "https"));
            c.mac = Field(text, "mac");
            // A camera name reported twice keeps only its last line.
            cameras[c.name] = c;
        }
    }
    if (in != nullptr) {
        fclose(in);
    }
}

CamSimProcess::~CamSimProcess()
{
    if (pid > 0) {
        // The child is reaped after SIGTERM so no zombie is left behind.
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    // Only a folder under /tmp/camsim- is removed; the error_code form keeps a failure from
    // throwing out of the destructor.
    if (!stateDir.empty() && stateDir.compare(0, 12, "/tmp/camsim-") == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(stateDir, ignored);
    }
}

std::vector<std::string> CamSimProcess::Lines(const std::string& file) const
{
    std::vector<std::string> lines;
    // A missing file gives an empty list.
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
        // The prefix is matched against the target after the method, so "GET /cgi?x 200 user=admin
        // tls=0" counts for "/cgi", while a "401 user=-" line does not.
        if (space != std::string::npos && line.compare(space + 1, prefix.size(), prefix) == 0 &&
            line.find(" 401 user=-") == std::string::npos) {
            count++;
        }
    }
    return count;
}
