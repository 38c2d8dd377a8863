/* Inside the support library and its tests: the names of result codes, for
 * diagnostics and test messages (as expat's XML_ErrorString and curl's
 * curl_easy_strerror). Not for callers of the library. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The code's name as its header spells it ("HTTP_E_RECV_TIMEOUT"); names
 * that share a value are joined by '/' ("SYS_E_BAD_ARGUMENT/HTTP_E_BAD_ARGUMENT");
 * a status result without a name of its own reads "HTTP_STATUS_RESULT(21)";
 * any other code "unknown". Never NULL; the text is static. */
const char* Support_ResultName(int32_t code);

#ifdef __cplusplus
}
#endif
