// The worker that sends a mapping table to the controller camera: it checks
// the auxiliary camera's login (the controller will log in there with it),
// posts the table as a multipart form and reads the camera's upload_result.
// It posts exactly one EVT_POINT_TABLE_UPLOADED: client data = the result,
// value = the upload result.
#pragma once

#include "CameraCopy.h"
#include "HttpClient.h"
#include "MappelWrapper.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class wxEvtHandler;

// The boundary as the Content-Type names it; the body's delimiter lines are
// this bare text, without the two hyphens the multipart standard adds, as the
// cameras expect.
#define UPLOAD_BOUNDARY "------------------------------HTTPHeaderBB"
#define UPLOAD_PATH "/cgi-bin/admin/upload_map.cgi?camid=0"
#define UPLOAD_CONTENT_TYPE "multipart/form-data; boundary=" UPLOAD_BOUNDARY
#define UPLOAD_TIMEOUT_US 300000000u
#define UPLOAD_RESPONSE_SIZE 4096u
#define UPLOAD_LOGIN_TIMEOUT_MS 60000u
// The length of the part header and of the closing delimiter around the table.
#define UPLOAD_BODY_HEADER_SIZE 159u
#define UPLOAD_BODY_TRAILER_SIZE 48u

// The upload result of an answer that holds no readable upload_result digit.
#define UPLOAD_RESULT_UNREADABLE (-1)

// The multipart body around `size` table bytes: size + 207 bytes.
std::vector<char> BuildUploadBody(const uint8_t* table, size_t size);

class CPointTableUploader {
public:
    // Copies both cameras now, on the GUI thread; the table stays the frame's
    // and must live until the event has arrived.
    CPointTableUploader(wxEvtHandler* handler, const CameraEntry* controller, const CameraEntry* auxiliary,
                        const PointTableBuffer* table);
    ~CPointTableUploader();
    CPointTableUploader(const CPointTableUploader&) = delete;
    CPointTableUploader& operator=(const CPointTableUploader&) = delete;

    // Starts the detached thread, which takes the uploader; false when none
    // started (the uploader is then freed and nothing is posted).
    static bool Start(std::unique_ptr<CPointTableUploader> uploader);

    // The open result of the auxiliary camera: >= 0 success, 0x80090009 when it
    // refuses the user or password.
    int32_t CheckLogin();
    // The client's result; *received is the number of answer bytes written.
    int32_t PostTable(char* response, uint32_t size, uint32_t* received);
    // The digit after the first quote within the 17 characters that start at
    // the first "upload_result" of the length bytes; UPLOAD_RESULT_UNREADABLE
    // when there is no such token, quote or digit.
    static int32_t ParseUploadResult(const char* response, size_t length);

    // The whole run without posting: the result and the upload result.
    void Run(int32_t* result, int32_t* uploadResult);
    void Entry();

    // Tests stall a server; the product waits 300 s.
    void SetTimeout(uint32_t microseconds) { timeoutUs = microseconds; }

private:
    wxEvtHandler* handler;
    HttpClientHandle* client = nullptr;
    CameraCopy controller;
    CameraCopy auxiliary;
    const PointTableBuffer* table;
    uint32_t timeoutUs = UPLOAD_TIMEOUT_US;
};
