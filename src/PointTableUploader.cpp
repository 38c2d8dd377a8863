// Point table upload.
#include "PointTableUploader.h"

#include "CameraText.h"
#include "CorvelWrapper.h"
#include "DetachedWorker.h"
#include "QuillmapEvents.h"
#include "SysUtility.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// The part header starts with the bare boundary and ends with the blank line before the table
// bytes; the static_asserts tie both texts to the size macros, so editing a text means updating
// its macro.
const char kPartHeader[] = UPLOAD_BOUNDARY
    "\r\nContent-Disposition: form-data; name=\"fimage\"; filename=\"mapping_table\""
    "\r\nContent-Type: application/octet-stream\r\n\r\n";
const char kTrailer[] = "\r\n" UPLOAD_BOUNDARY "--\r\n";
static_assert(sizeof(kPartHeader) - 1 == UPLOAD_BODY_HEADER_SIZE, "part header length");
static_assert(sizeof(kTrailer) - 1 == UPLOAD_BODY_TRAILER_SIZE, "trailer length");
static_assert(sizeof(UPLOAD_BOUNDARY) - 1 == 42, "boundary length");

const char kResultToken[] = "upload_result";
// Thirteen token characters plus four more, within which a quote and its digit must both fall.
const size_t kResultWindow = 17;

}  // namespace

std::vector<char> BuildUploadBody(const uint8_t* table, size_t size)
{
    std::vector<char> body;
    body.reserve(UPLOAD_BODY_HEADER_SIZE + size + UPLOAD_BODY_TRAILER_SIZE);
    body.insert(body.end(), kPartHeader, kPartHeader + UPLOAD_BODY_HEADER_SIZE);
    // A null table still yields header and trailer; size is then ignored.
    if (table != nullptr)
        body.insert(body.end(), table, table + size);
    body.insert(body.end(), kTrailer, kTrailer + UPLOAD_BODY_TRAILER_SIZE);
    return body;
}

CPointTableUploader::CPointTableUploader(wxEvtHandler* target, const CameraEntry* controllerCamera,
                                         const CameraEntry* auxiliaryCamera,
                                         const PointTableBuffer* keptTable)
    : handler(target), controller(controllerCamera), auxiliary(auxiliaryCamera), table(keptTable)
{
    // A failed create leaves client null; the destructor still hands it to HttpClient_Destroy.
    if (HttpClient_Create(&client, HTTP_CLIENT_VERSION) < 0)
        client = nullptr;
}

CPointTableUploader::~CPointTableUploader()
{
    HttpClient_Destroy(&client);
}

int32_t CPointTableUploader::CheckLogin()
{
    DeviceConnectProps props = MakeConnectProps(auxiliary.entry, nullptr, UPLOAD_LOGIN_TIMEOUT_MS, true);
    CCorvelWrapper wrapper;
    return wrapper.OpenDevice(props);
}

int32_t CPointTableUploader::PostTable(char* response, uint32_t size, uint32_t* received)
{
    *received = 0;
    // No table or no data fails before any address check or network use.
    if (table == nullptr || table->data == nullptr)
        return SYS_E_BAD_ARGUMENT;
    // The IP text came from unauthenticated discovery: only a dotted quad may
    // become the address (inet_addr would turn junk into 255.255.255.255).
    std::string ip = FieldText(controller.record.ipAddress, sizeof(controller.record.ipAddress));
    in_addr address{};
    // inet_pton returns 1 only for a valid dotted quad, and its s_addr is already in network byte
    // order.
    if (inet_pton(AF_INET, ip.c_str(), &address) != 1)
        return HTTP_E_SERVER_ADDRESS;
    std::vector<char> body = BuildUploadBody(table->data, table->size);

    HttpRequest request;
    memset(&request, 0, sizeof(request));
    request.server.address = address.s_addr;
    request.server.port = controller.record.httpPort;
    CopyFieldText(request.server.user, sizeof(request.server.user), controller.entry.user,
                  sizeof(controller.entry.user));
    CopyFieldText(request.server.password, sizeof(request.server.password), controller.entry.password,
                  sizeof(controller.entry.password));
    SysUtility_Strncpy(request.path, UPLOAD_PATH, sizeof(request.path));
    SysUtility_Strncpy(request.contentType, UPLOAD_CONTENT_TYPE, sizeof(request.contentType));
    request.body = body.data();
    // The body vector stays alive until HttpClient_Post returns, since the request only points at
    // it.
    request.bodyLength = static_cast<uint32_t>(body.size());
    request.timeoutUs = timeoutUs;
    request.responseBuffer = response;
    request.responseSize = size;
    int32_t result = HttpClient_Post(client, &request);
    // Clamped to the buffer size whatever the client reports, so the parser never reads past the
    // buffer.
    if (result >= 0)
        *received = request.responseSize < size ? request.responseSize : size;
    // The request record held the password.
    memset(&request, 0, sizeof(request));
    return result;
}

int32_t CPointTableUploader::ParseUploadResult(const char* response, size_t length)
{
    if (response == nullptr)
        return UPLOAD_RESULT_UNREADABLE;
    const size_t tokenLength = sizeof(kResultToken) - 1;
    for (size_t at = 0; at + tokenLength <= length; ++at) {
        if (memcmp(response + at, kResultToken, tokenLength) != 0)
            continue;
        // Only the first token is judged, since every path after a match returns. Example: in
        // upload_result='3' the token starts at 0, the quote is at 13 and the digit at 14, inside
        // the window ending at 17, so 3 comes back.
        size_t end = at + kResultWindow < length ? at + kResultWindow : length;
        for (size_t q = at + tokenLength; q < end; ++q) {
            if (response[q] != '\'')
                continue;
            // The digit must lie inside the window as well.
            if (q + 1 < end && response[q + 1] >= '0' && response[q + 1] <= '9')
                return response[q + 1] - '0';
            // The first quote decides: with no digit after it inside the window, no later quote is
            // tried.
            return UPLOAD_RESULT_UNREADABLE;
        }
        return UPLOAD_RESULT_UNREADABLE;
    }
    return UPLOAD_RESULT_UNREADABLE;
}

void CPointTableUploader::Run(int32_t* result, int32_t* uploadResult)
{
    *result = CheckLogin();
    *uploadResult = 0;
    // Any success of the open counts, not only 0: a positive code would
    // otherwise skip the post and still end as a success.
    if (*result < 0)
        return;
    // A zeroed answer buffer; the parser is bounded by received, not by a terminator.
    std::vector<char> response(UPLOAD_RESPONSE_SIZE, 0);
    uint32_t received = 0;
    *result = PostTable(response.data(), UPLOAD_RESPONSE_SIZE, &received);
    *uploadResult = *result < 0 ? 1 : ParseUploadResult(response.data(), received);
}

void CPointTableUploader::Entry()
{
    int32_t result = 0;
    int32_t uploadResult = 0;
    // Run reports upload result 1 when the post fails and leaves it 0 when the login fails.
    Run(&result, &uploadResult);
    // The result travels as client data and the upload result as the value.
    PostEventWithValue(handler, EVT_POINT_TABLE_UPLOADED, CodeToClientData(result),
                       CodeToValue(uploadResult));
}

bool CPointTableUploader::Start(std::unique_ptr<CPointTableUploader> uploader)
{
    // The thread takes ownership of the uploader, as with the point table generator.
    return StartDetachedWorker(std::move(uploader));
}
