// GET on libcurl.
#include "CamHttp.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace camhttp {

namespace {

// libcurl's global setup runs once per process, on the first Get, whichever thread makes it.
std::once_flag g_init;

// What the progress callback watches: the caller's cancel flag and the time
// since the last byte (header or body) arrived.
struct Watch {
    // May be null; then only the idle limit and the overall timeout can stop a transfer.
    const std::atomic<bool>* cancel;
    // A value of 0 or less turns the idle check off.
    long idleMs;
    std::chrono::steady_clock::time_point lastByte;
    bool idleExpired = false;
};

void Touch(Watch* watch)
{
    watch->lastByte = std::chrono::steady_clock::now();
}

struct Sink {
    std::string* body;
    size_t max;
    Watch* watch;
    bool tooLarge = false;
};

// Returning fewer bytes than libcurl passed in makes it abort with CURLE_WRITE_ERROR. For example,
// with max 10 and 8 bytes stored, a 4-byte chunk gives 12 > 10, so nothing is appended and the
// transfer stops. tooLarge lets Get tell this apart from other write errors.
size_t Write(char* data, size_t size, size_t count, void* user)
{
    Sink* sink = static_cast<Sink*>(user);
    Touch(sink->watch);
    size_t n = size * count;
    if (sink->body->size() + n > sink->max) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, n);
    return n;
}

// Header bytes only reset the idle clock and are then dropped; returning the full size lets the
// transfer go on.
size_t Header(char*, size_t size, size_t count, void* user)
{
    Touch(static_cast<Watch*>(user));
    return size * count;
}

// Called about once a second while nothing moves, more often while it does.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    Watch* watch = static_cast<Watch*>(user);
    // Cancel is checked before the idle limit, so when both apply the outcome is Cancelled,
    // because idleExpired stays false.
    if (watch->cancel != nullptr && watch->cancel->load()) {
        return 1;
    }
    // For example, with idleMs 5000, a progress call 5 s after the last byte sets idleExpired, and
    // Get then reports Timeout rather than Cancelled.
    if (watch->idleMs > 0 &&
        std::chrono::steady_clock::now() - watch->lastByte >= std::chrono::milliseconds(watch->idleMs)) {
        watch->idleExpired = true;
        return 1;
    }
    return 0;
}

}  // namespace

void Get(const Request& req, Answer& answer)
{
    std::call_once(g_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Resetting first means a reused Answer keeps no status or body from an earlier call. If
    // curl_easy_init fails, the outcome stays Failed.
    answer = Answer();
    CURL* c = curl_easy_init();
    if (c == nullptr) {
        return;
    }
    // The idle clock starts now, so a server that never answers is timed out from the start of the
    // request.
    Watch watch{req.cancel, req.idleTimeoutMs, std::chrono::steady_clock::now()};
    Sink sink{&answer.body, req.maxBody, &watch};
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Cameras are reached directly, never through a proxy from the environment.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // This stops libcurl from using signals for its timeouts, which callers on worker threads
    // need.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // libcurl treats 0 as no limit, so a non-positive timeout becomes 1 ms instead.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, req.timeoutMs > 0 ? req.timeoutMs : 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // Without this, libcurl never calls Progress, and neither cancel nor the idle limit would
    // work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &watch);
    if (!req.user.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
        curl_easy_setopt(c, CURLOPT_USERNAME, req.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, req.password.c_str());
    }
    // The variable is read on every request, so a change takes effect on the next Get.
    const char* ca = getenv("CAMERA_CA_BUNDLE");
    if (ca != nullptr && *ca != '\0') {
        curl_easy_setopt(c, CURLOPT_CAINFO, ca);
        // With CAPATH cleared, only the named bundle is used for verification.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    } else {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    CURLcode rc = curl_easy_perform(c);
    switch (rc) {
    case CURLE_OK:
        answer.outcome = Answer::Ok;
        // The HTTP status is read only on success; on every other outcome it stays 0.
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        answer.outcome = Answer::Timeout;
        break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        answer.outcome = Answer::Connect;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        answer.outcome = Answer::Tls;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        answer.outcome = watch.idleExpired ? Answer::Timeout : Answer::Cancelled;
        break;
    case CURLE_WRITE_ERROR:
        answer.outcome = sink.tooLarge ? Answer::TooLarge : Answer::Failed;
        break;
    default:
        answer.outcome = Answer::Failed;
        break;
    }
    // A failed or aborted transfer never hands back partial data, for instance the bytes stored
    // before a TooLarge abort.
    if (answer.outcome != Answer::Ok) {
        answer.body.clear();
    }
    curl_easy_cleanup(c);
}

// Each byte outside the unreserved set becomes three characters from its high and low nibbles. A
// space (0x20) gives 0x20 >> 4 = 2 and 0x20 & 15 = 0, so "a b" becomes "a%20b".
std::string PercentEncode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '.' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

}  // namespace camhttp
