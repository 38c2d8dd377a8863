/* HTTP client: name resolution of the server and the proxy, within the
 * request's budget in whole seconds. */
#include "HttpClient_Private.h"
#include "NetUtility.h"

#include <string.h>

#define HTTP_DNS_SERVERS 5

static int32_t ResolveOne(HttpHostInfo* host, uint32_t seconds)
{
    /* Decimal parts only: inet_aton would read "010" as octal 8. */
    uint32_t parsed = 0;
    int32_t length = (int32_t)strnlen(host->hostName, sizeof(host->hostName));
    if (NetUtility_ParseIP(host->hostName, length, &parsed) != 0) {
        host->address = parsed;
        return host->address != 0 ? HTTP_OK : HTTP_E_RESOLVE;
    }
    uint32_t servers[HTTP_DNS_SERVERS] = {0};
    if (NetUtility_GetDNSServers(servers, HTTP_DNS_SERVERS) != 0) {
        return HTTP_E_RESOLVE;
    }
    uint32_t address = 0;
    if (NetUtility_DNSResolve(servers, HTTP_DNS_SERVERS, host->hostName, seconds, &address) != 0 ||
        address == 0) {
        return HTTP_E_RESOLVE;
    }
    host->address = address;
    return HTTP_OK;
}

int32_t HttpClient_ResolveHosts(HttpClientHandle* h, uint32_t seconds)
{
    int proxy =
        h->useProxy == HTTP_FLAG_ON && h->proxy.host.hostName[0] != '\0' && h->proxy.host.address == 0;
    int server = h->server.host.hostName[0] != '\0' && h->server.host.address == 0;
    if (!proxy && !server) {
        return HTTP_OK; /* nothing to resolve, so no whole second is needed */
    }
    if (seconds < 1 || HttpClient_CheckBudget(h) != 0) {
        return HTTP_E_CONNECT_TIMEOUT;
    }
    if (proxy && ResolveOne(&h->proxy.host, seconds) != HTTP_OK) {
        return HTTP_E_RESOLVE;
    }
    if (server && ResolveOne(&h->server.host, seconds) != HTTP_OK) {
        return HTTP_E_RESOLVE;
    }
    if (HttpClient_CheckBudget(h) != 0) {
        return HTTP_E_CONNECT_TIMEOUT;
    }
    return HTTP_OK;
}
