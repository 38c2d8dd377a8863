// The HTTP client against a real server: lighttpd on 127.0.0.1 with Basic
// and Digest authentication and a CGI that answers like the camera.
#include "HttpClientTestUtil.h"
#include "Loopback.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace httptest;

namespace {

// Served by the upload_map.cgi script written under www/cgi-bin/admin; the script ignores the
// camid query and always prints the same answer.
const char kUploadPath[] = "/cgi-bin/admin/upload_map.cgi?camid=0";

// The ofstream temporary is flushed and closed at the end of its full expression, so chmod sees
// the complete file; errors from either step are not reported.
void Write(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// Owns a temporary directory (document root, CGI scripts, htdigest file, config, error log) and
// the forked lighttpd process; the destructor stops the process and then removes the directory.
class Lighttpd {
public:
    // method is "basic" or "digest" and is written into the auth.require rule by Start.
    explicit Lighttpd(const std::string& method)
    {
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/vm-lighttpd-XXXXXX";
        dir_ = mkdtemp(tmpl);
        mkdir((dir_ + "/www").c_str(), 0755);
        mkdir((dir_ + "/www/cgi-bin").c_str(), 0755);
        mkdir((dir_ + "/www/cgi-bin/admin").c_str(), 0755);
        // The script drains the request body from stdin, then prints a CGI header and the line
        // upload_result='0'; each '"'"' closes the shell single quote, emits a literal quote and
        // reopens it.
        Write(
            dir_ + "/www/cgi-bin/admin/upload_map.cgi",
            "cat >/dev/null\nprintf 'Content-Type: text/plain\\r\\n\\r\\nupload_result='\"'\"'0'\"'\"'\\n'\n",
            0755);
        // big.cgi sends 300000 'z' bytes without a Content-Length; with streamed response bodies
        // lighttpd frames this as chunked, which LargeChunkedGet checks.
        Write(dir_ + "/www/cgi-bin/big.cgi",
              "printf 'Content-Type: text/plain\\r\\n\\r\\n'\nhead -c 300000 /dev/zero | tr '\\000' z\n",
              0755);
        // An htdigest line is user:realm:MD5(user:realm:password); realm "cam" must match the
        // auth.require realm, and the same file serves both Basic and Digest because the backend
        // is htdigest.
        Write(dir_ + "/htdigest", "admin:cam:" + Md5Hex("admin:cam:s3cret") + "\n");
        // The free port may be taken again before lighttpd binds it (tests run
        // side by side): then it exits, and another port is tried.
        for (int attempt = 0; attempt < 3 && !Start(method); ++attempt) {
        }
    }
    ~Lighttpd()
    {
        // pid_ is -1 when no start succeeded or the child was already reaped, so no stray process
        // is signalled.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) {
            ADD_FAILURE() << "could not remove " << dir_;
        }
    }
    bool Ready() const
    {
        // Each call opens and closes its own socket; a refused or failed connect yields false.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        close(fd);
        return ok;
    }
    // Starts lighttpd on a free port; true once it takes connections, false
    // when it exited or never came up.
    bool Start(const std::string& method)
    {
        // The port is chosen before lighttpd binds it, which leaves the race that the
        // constructor's retry loop covers.
        port_ = static_cast<uint16_t>(UnusedPort());
        Write(dir_ + "/lighttpd.conf",
              "server.document-root = \"" + dir_ +
                  "/www\"\n"
                  "server.bind = \"127.0.0.1\"\n"
                  "server.port = " +
                  std::to_string(port_) +
                  "\n"
                  "server.errorlog = \"" +
                  dir_ +
                  "/error.log\"\n"
                  "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_cgi\")\n"
                  "auth.backend = \"htdigest\"\n"
                  "auth.backend.htdigest.userfile = \"" +
                  dir_ +
                  "/htdigest\"\n"
                  "auth.require = (\"/\" => (\"method\" => \"" +
                  method +
                  "\", \"realm\" => \"cam\", \"require\" => \"valid-user\"))\n"
                  "cgi.assign = (\".cgi\" => \"/bin/sh\")\n"
                  "server.stream-response-body = 2\n");
        // Flushing stdio before fork keeps pending output from being written twice, once by each
        // process.
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // -D keeps lighttpd in the foreground, so pid_ is the server itself; exit code 127
            // marks an exec failure that the parent sees through waitpid.
            execlp("lighttpd", "lighttpd", "-D", "-f", (dir_ + "/lighttpd.conf").c_str(), (char*)nullptr);
            _exit(127);
        }
        // Polls every 20 ms until a connect succeeds, the child exits, or kStallCap seconds pass.
        auto start = std::chrono::steady_clock::now();
        while (SecondsSince(start) < kStallCap) {
            if (Ready()) {
                return true;
            }
            // WNOHANG reaps a child that already exited, for example on a taken port, without
            // blocking.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            usleep(20000);
        }
        // On timeout the hung server is killed and reaped so the next attempt starts cleanly.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }
    uint16_t port() const { return port_; }

private:
    std::string dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

bool HaveLighttpd()
{
    return system("command -v lighttpd >/dev/null 2>&1") == 0;
}

// The framing around the table totals 207 bytes, so MultipartBody(640404 - 207) is 640404 bytes,
// as asserted below; table byte i is i * 7 truncated to a char.
std::string MultipartBody(size_t tableSize)
{
    std::string body =
        "------------------------------HTTPHeaderBB\r\nContent-Disposition: form-data; "
        "name=\"fimage\"; filename=\"mapping_table\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    for (size_t i = 0; i < tableSize; ++i) {
        body += static_cast<char>(i * 7);
    }
    return body + "\r\n------------------------------HTTPHeaderBB--\r\n";
}

class RealServer : public ::testing::TestWithParam<const char*> {};

TEST_P(RealServer, GetAndUploadWithAuthentication)
{
    if (!HaveLighttpd()) {
        GTEST_SKIP() << "lighttpd is not installed (.ci/packages lists it)";
    }
    Lighttpd server(GetParam());
    ASSERT_TRUE(server.Ready());
    // After a successful login the client records in server.scheme the scheme the server
    // challenged with.
    uint32_t scheme = std::string(GetParam()) == "digest" ? HTTP_AUTH_DIGEST : HTTP_AUTH_BASIC;
    for (uint32_t method : {HTTP_METHOD_GET, HTTP_METHOD_POST}) {
        // A fresh Client per method, so the POST does not reuse the GET's connection or login
        // state.
        Client c;
        Request req(server.port());
        snprintf(req.r.path, sizeof(req.r.path), "%s", kUploadPath);
        snprintf(req.r.server.user, sizeof(req.r.server.user), "admin");
        snprintf(req.r.server.password, sizeof(req.r.server.password), "s3cret");
        snprintf(req.r.contentType, sizeof(req.r.contentType),
                 "multipart/form-data; boundary=------------------------------HTTPHeaderBB");
        // 30 seconds, in microseconds.
        req.r.timeoutUs = 30000000;
        std::string body = MultipartBody(640404 - 207);
        ASSERT_EQ(body.size(), 640404u);
        req.SetBody(body);
        int32_t rc = HttpClient_RunRequest(c.h, &req.r, method);
        EXPECT_GE(rc, 0) << std::hex << rc;
        EXPECT_EQ(req.Body(), "upload_result='0'\n");
        EXPECT_EQ(req.r.server.scheme, scheme);

        // A wrong password is refused after the retries.
        Request bad(server.port());
        snprintf(bad.r.path, sizeof(bad.r.path), "%s", kUploadPath);
        snprintf(bad.r.server.user, sizeof(bad.r.server.user), "admin");
        snprintf(bad.r.server.password, sizeof(bad.r.server.password), "wrong");
        bad.SetBody("x");
        // The bad login runs on the handle that just succeeded, so state from the good login does
        // not let it through.
        EXPECT_RESULT(HTTP_E_UNAUTHORIZED, HttpClient_RunRequest(c.h, &bad.r, method));
    }
}

TEST_P(RealServer, LargeChunkedGet)
{
    if (!HaveLighttpd()) {
        GTEST_SKIP() << "lighttpd is not installed (.ci/packages lists it)";
    }
    Lighttpd server(GetParam());
    ASSERT_TRUE(server.Ready());
    Client c;
    // A 400000-byte buffer holds the 300000-byte body with room left, so the result is the last
    // chunk rather than a full buffer.
    Request req(server.port(), 400000);
    snprintf(req.r.path, sizeof(req.r.path), "/cgi-bin/big.cgi");
    snprintf(req.r.server.user, sizeof(req.r.server.user), "admin");
    snprintf(req.r.server.password, sizeof(req.r.server.password), "s3cret");
    req.r.timeoutUs = 30000000;
    int32_t rc = HttpClient_RunRequest(c.h, &req.r, HTTP_METHOD_GET);
    EXPECT_RESULT(HTTP_I_LAST_CHUNK, rc);
    EXPECT_EQ(req.Body(), std::string(300000, 'z'));
    EXPECT_NE(std::string(req.r.responseHeader).find("Transfer-Encoding: chunked"), std::string::npos);
}

// Each test runs once with Basic and once with Digest authentication.
INSTANTIATE_TEST_SUITE_P(Auth, RealServer, ::testing::Values("basic", "digest"));

}  // namespace
