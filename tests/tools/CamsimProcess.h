// Starts a camsim process for a test suite and reads what it reports:
// its state folder, CA certificate, discovery port and cameras.
#pragma once

#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace camsim_test {

struct SimCamera {
  std::string name, role, ip, mac;
  int http = 0, https = 0;
};

class Camsim {
 public:
  // Builds the argument list, forks, points the child's stdout at a pipe and reads camsim's report
  // lines until one starts with "ready". It blocks until camsim prints that line or closes its
  // stdout. It throws std::runtime_error when mkdtemp or pipe fails, or when the output ends
  // before "ready", for example when execv fails.
  explicit Camsim(const std::vector<std::string>& args) {
    const char* bin = getenv("VM_BIN_DIR");
    std::string exe = std::string(bin != nullptr ? bin : ".") + "/camsim";
    char tmpl[] = "/tmp/camsim-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      throw std::runtime_error("mkdtemp");
    }
    state_ = tmpl;
    // The caller's arguments go after the fixed options, so camsim sees the state folder and
    // discovery options first.
    std::vector<std::string> all = {exe, "--state-dir", state_, "--discovery-port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    int out[2];
    if (pipe(out) != 0) {
      throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
      // The simulator goes when the test process goes, however it ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // Camsim's stdout becomes the pipe's write end. Both original pipe descriptors are then
      // closed, so fd 1 is the child's only reference to the pipe.
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : all) {
        // execv takes char* const*, hence the const_cast. The strings in all stay alive until
        // execv replaces the process.
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      // Reached only if execv fails. _exit skips the atexit handlers and stdio buffers copied from
      // the test process. The parent then reads end of file without "ready" and throws.
      _exit(127);
    }
    // The parent must drop its copy of the write end, or fgets would never see end of file after
    // the child exits and the loop would block forever.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[512];
    bool ready = false;
    // fgets returns at most 511 characters at a time. A longer line arrives in pieces, and each
    // later piece is parsed as if it were a line of its own.
    while (fgets(line, sizeof line, f) != nullptr) {
      std::istringstream in(line);
      std::string word;
      in >> word;
      if (word == "ready") {
        ready = true;
        break;
      }
      if (word == "ca") {
        in >> ca_;
      } else if (word == "discovery") {
        in >> discovery_;
      } else if (word == "camera") {
        SimCamera c;
        in >> c.name;
        std::string kv;
        while (in >> kv) {
          // For a token without '=', eq is npos: k is the whole token, and eq + 1 wraps to 0, so v
          // is the whole token too. No key then matches it.
          size_t eq = kv.find('=');
          std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
          if (k == "role") c.role = v;
          if (k == "ip") c.ip = v;
          if (k == "mac") c.mac = v;
          // std::stoi throws std::invalid_argument on a non-numeric port, and that exception
          // leaves the constructor.
          if (k == "http") c.http = std::stoi(v);
          if (k == "https") c.https = std::stoi(v);
        }
        // A later camera line with the same name replaces the earlier entry.
        cameras_[c.name] = c;
      }
    }
    fclose(f);
    if (!ready) {
      // The destructor does not run when a constructor throws, so the child is stopped and reaped
      // here.
      Stop();
      throw std::runtime_error("camsim did not start");
    }
  }
  ~Camsim() {
    Stop();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(state_, ec);
  }
  // Copies would both signal and wait for the same pid and remove the same folder.
  Camsim(const Camsim&) = delete;
  Camsim& operator=(const Camsim&) = delete;

  // Throws std::out_of_range for a name camsim did not report.
  const SimCamera& Camera(const std::string& name) const { return cameras_.at(name); }
  const std::string& Ca() const { return ca_; }
  int DiscoveryPort() const { return discovery_; }
  const std::string& StateDir() const { return state_; }

  // A file of the state folder ("ctrl.log", "ctrl.values", ...); empty when
  // it does not exist.
  std::string Read(const std::string& file) const {
    // Opened in binary mode so the bytes come back unchanged and can be compared with uploaded
    // data.
    std::ifstream in(state_ + "/" + file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  void Stop() {
    // The pid_ > 0 check and the reset to -1 make a second call, as in the destructor after a
    // failed start, do nothing. waitpid blocks until the child has exited.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  std::string state_, ca_;
  int discovery_ = 0;
  std::map<std::string, SimCamera> cameras_;
};

// A loopback TCP port with nothing listening on it.
// A socket of the type (SOCK_STREAM, SOCK_DGRAM) bound to a free port of
// 127.0.0.1, which goes into port.
inline int BindLoopback(int type, int& port) {
  // SOCK_CLOEXEC keeps the descriptor out of processes started later with exec.
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // sin_port stays 0 from the zeroed a{}, so the kernel picks a free port, and getsockname reads
  // the chosen one back.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

inline int UnusedPort() {
  int port = 0;
  // Closing the socket right away releases the port, so nothing listens on it.
  close(BindLoopback(SOCK_STREAM, port));
  return port;
}

}  // namespace camsim_test
