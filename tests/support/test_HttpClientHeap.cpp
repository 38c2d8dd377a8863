// The HTTP client when the heap fails: the k-th allocation of a
// representative run fails, for every k of a clean run; each run must end
// with a clean failure code and leave no block behind.
#include "HttpClientTestUtil.h"

using namespace httptest;

namespace {

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Digest with qop: a request without a valid Authorization line is challenged.
Reply DigestServer(int, const std::string& request)
{
    std::string method = request.rfind("POST ", 0) == 0 ? "POST" : "GET";
    if (DigestValid(request, "Authorization", method, "pw")) {
        return Answer(kOk);
    }
    return Answer(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\", "
        "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n");
}

void SetLogin(Request& req)
{
    snprintf(req.r.server.user, sizeof(req.r.server.user), "admin");
    snprintf(req.r.server.password, sizeof(req.r.server.password), "pw");
}

// A handle, a GET that logs in with Digest, a POST with a body on the same
// handle, and the destroy: the uploader's road with a login first.
int32_t LoginGetThenPost()
{
    ScriptedServer server(DigestServer);
    HttpClientHandle* h = nullptr;
    int32_t rc = HttpClient_Create(&h, HTTP_CLIENT_VERSION);
    if (rc != HTTP_OK) {
        EXPECT_EQ(h, nullptr);
        return rc;
    }
    HttpClient_SetIdleSleep(h, 0);
    Request get(server.port());
    SetLogin(get);
    rc = HttpClient_RunRequest(h, &get.r, HTTP_METHOD_GET);
    if (rc >= 0) {
        EXPECT_EQ(get.Body(), "ok");
        Request post(server.port());
        SetLogin(post);
        post.SetBody(std::string(3000, 't'));
        rc = HttpClient_Post(h, &post.r);
    }
    EXPECT_RESULT(HTTP_OK, HttpClient_Destroy(&h));
    return rc;
}

TEST_F(NetTest, EveryFailedAllocationEndsCleanly)
{
    long total = ExpectEachAllocationFailureClean(LoginGetThenPost, HTTP_I_LENGTH_REACHED);
    EXPECT_GE(total, 2) << "the handle and the POST's send buffer";
}

}  // namespace
