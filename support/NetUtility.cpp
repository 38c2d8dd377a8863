// DNS resolution over UDP and dotted IPv4 checks.
#include "NetUtility.h"

#include "SupportHeap.h"
#include "SysUtility.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// DNS header and record values (RFC 1035).
const uint8_t kFlagRecursionDesired = 0x01;  // high byte of the flags
// The QR bit, tested in byte 2 of the header: set in answers, clear in queries.
const uint8_t kFlagResponse = 0x80;          // high byte of the flags
const uint8_t kRcodeMask = 0x0f;             // low byte of the flags
const uint8_t kRcodeNameError = 3;
const uint16_t kTypeA = 1;
const uint16_t kTypeCname = 5;
const uint16_t kClassIn = 1;
// The top two bits of a length byte. Both set mark a two-byte compression pointer. Exactly one set
// is a reserved label type, which SkipName refuses.
const uint8_t kLabelPointer = 0xc0;
const size_t kLabelMax = 63;
const size_t kNameMax = 253;
// The fixed header holds the ID, the flags and four 16-bit counts, so the question name starts at
// this offset.
const int32_t kHeaderSize = 12;
// QTYPE and QCLASS behind the question name.
const int32_t kQuestionTail = 4;

// Reads a big-endian 16-bit field, the form DNS uses for every count, type and length; p must have
// two readable bytes.
uint16_t Be16(const uint8_t* p)
{
    return (uint16_t)(p[0] << 8 | p[1]);
}

// IDs must not be guessable: a forged answer would redirect the HTTP client
// and its credentials.
uint16_t RandomId()
{
    uint16_t id = 0;
    // A short read or an error falls back to mixing the millisecond tick with the process ID, so
    // an ID is still produced.
    if (getrandom(&id, sizeof id, 0) != (ssize_t)sizeof id) {
        uint32_t tick = SysUtility_GetTickMs(nullptr);
        id = (uint16_t)(tick ^ (tick >> 16) ^ (uint32_t)getpid());
    }
    return id;
}

// Steps over a name of labels ending in a zero byte or a compression
// pointer; false when it runs past the end or uses a reserved label type.
bool SkipName(const uint8_t* p, int32_t length, int32_t* pos)
{
    // A pointer's target is never followed, only the bytes of this name are stepped over. Example:
    // the bytes 3 'w' 'w' 'w' 0 starting at pos 12 leave pos at 17.
    int32_t at = *pos;
    // At most 128 labels are walked; a longer chain counts as malformed.
    for (int labels = 0; labels < 128; labels++) {
        if (at >= length)
            return false;
        uint8_t b = p[at];
        if (b == 0) {
            *pos = at + 1;
            return true;
        }
        if ((b & kLabelPointer) == kLabelPointer) {
            if (at + 2 > length)
                return false;
            *pos = at + 2;
            return true;
        }
        // Exactly one of the top two bits set is a reserved label type.
        if ((b & kLabelPointer) != 0)
            return false;
        // A label whose bytes run past the end is caught by the bound check on the next pass.
        at += 1 + b;
    }
    return false;
}

// Case-insensitive, as DNS compares names.
bool QuestionMatches(const uint8_t* packet, int32_t length, const NetDnsQuery* q)
{
    // Compares the raw question bytes right after the header with the name this query sent, length
    // bytes and final zero included, so a compressed question never matches.
    if (length < kHeaderSize + (int32_t)q->nameLength)
        return false;
    for (uint32_t i = 0; i < q->nameLength; i++) {
        uint8_t a = packet[kHeaderSize + i];
        uint8_t b = q->name[i];
        // Label length bytes are at most 63, below 'A', so folding never alters them.
        if (a >= 'A' && a <= 'Z')
            a = (uint8_t)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = (uint8_t)(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int32_t NetUtility_ParseIP(const char* text, int32_t length, uint32_t* out)
{
    if (text == nullptr || length < 7 || length > 15 || text[0] < '0' || text[0] > '9')
        return 0;
    uint32_t parts[4] = {0, 0, 0, 0};
    int dots = 0;
    int digits = 0;
    for (int32_t i = 0; i < length; i++) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            // More than three digits in one part fails, which also keeps parts[dots] from
            // overflowing.
            if (++digits > 3)
                return 0;
            parts[dots] = parts[dots] * 10 + (uint32_t)(c - '0');
        } else if (c == '.') {
            // Each part is range-checked when its dot ends it, and a fourth dot is refused before
            // dots could index past parts.
            if (parts[dots] > 255 || dots == 3)
                return 0;
            dots++;
            digits = 0;
        } else {
            return 0;
        }
    }
    if (dots != 3 || parts[3] > 255)
        return 0;
    // out may be null to validate only, as NetUtility_IsValidIP does.
    if (out != nullptr)
        *out = htonl(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
    return 1;
}

extern "C" int32_t NetUtility_IsValidIP(const char* text, int32_t length)
{
    if (text == nullptr) {
        printf("[NetUtility_IsValidIP] Invalid arguments\r\n");
        return 0;
    }
    return NetUtility_ParseIP(text, length, nullptr);
}

extern "C" int32_t NetUtility_CloseSocket(int* sock)
{
    if (sock == nullptr || *sock == -1)
        return -1;
    // The descriptor becomes -1 after closing, so a second call returns -1 instead of closing a
    // number that may have been reused.
    close(*sock);
    *sock = -1;
    return 0;
}

extern "C" int32_t NetUtility_SetNonBlocking(int sock)
{
    if (sock == -1)
        return -1;
    // The status flags are read and O_NONBLOCK is ORed in, so the other flags stay set.
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags >= 0)
        fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    return 0;
}

extern "C" int32_t NetUtility_SetReuseAddress(int sock)
{
    if (sock == -1)
        return -1;
    int on = 1;
    return setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : -1;
}

extern "C" int32_t NetUtility_IsTimeElapsed(uint32_t start, uint32_t limit, uint32_t* elapsed)
{
    // u32 arithmetic keeps working across the tick's 49.7-day wrap.
    uint32_t passed = SysUtility_GetTickMs(nullptr) - start;
    if (elapsed != nullptr)
        *elapsed = passed;
    // The test is strictly greater: at exactly limit ms the time has not yet elapsed.
    return passed > limit ? 1 : 0;
}

extern "C" int32_t NetUtility_BuildDNSQuery(const char* host, uint8_t* packet)
{
    if (host == nullptr || packet == nullptr)
        return -1;
    size_t hostLength = strlen(host);
    if (hostLength == 0 || hostLength > kNameMax)
        return -1;
    // Zeroing the whole buffer leaves the other flag bits, the other counts and the high bytes of
    // QTYPE and QCLASS at zero.
    memset(packet, 0, NETUTILITY_DNS_PACKET_SIZE);
    uint16_t id = RandomId();
    // The ID bytes are stored in host order, and the sender and the parser read them back the same
    // way, so no byte swap is needed.
    memcpy(packet, &id, sizeof id);  // compared in the same byte order
    packet[2] = kFlagRecursionDesired;
    packet[5] = 1;  // QDCOUNT
    // Each dot-separated label becomes a length byte followed by its bytes. Example: "a.bc" writes
    // 1 'a' 2 'b' 'c' 0 from offset 12.
    size_t at = kHeaderSize;
    const char* label = host;
    for (;;) {
        const char* dot = strchr(label, '.');
        size_t n = dot != nullptr ? (size_t)(dot - label) : strlen(label);
        // Empty labels (a leading, doubled or trailing dot) and labels over
        // 63 bytes make malformed packets.
        if (n == 0 || n > kLabelMax)
            return -1;
        packet[at++] = (uint8_t)n;
        memcpy(packet + at, label, n);
        at += n;
        if (dot == nullptr)
            break;
        label = dot + 1;
    }
    // The zero root label ends the name. QTYPE and QCLASS follow as big-endian 16-bit values whose
    // high bytes are already zero.
    packet[at++] = 0;
    packet[at + 1] = (uint8_t)kTypeA;
    packet[at + 3] = (uint8_t)kClassIn;
    // The length covers the header, the name and the four tail bytes: "a.bc" gives 12 + 6 + 4 =
    // 22.
    return (int32_t)(at + kQuestionTail);
}

extern "C" int32_t NetUtility_ParseDNSAnswer(uint16_t id, const uint8_t* packet, int32_t length,
                                             uint32_t* out)
{
    if (packet == nullptr || out == nullptr || length < kHeaderSize)
        return -1;
    if ((packet[3] & kRcodeMask) == kRcodeNameError)
        return NETUTILITY_E_NAME_ERROR;
    uint16_t answerId;
    memcpy(&answerId, packet, sizeof answerId);
    uint16_t questions = Be16(packet + 4);
    uint16_t answers = Be16(packet + 6);
    // The answer must carry exactly one question, the ID this query sent and at least one answer
    // record.
    if (questions != 1 || answerId != id || answers == 0)
        return -1;
    // Only answers, never queries, and no other error code.
    if ((packet[2] & kFlagResponse) == 0 || (packet[3] & kRcodeMask) != 0)
        return -1;
    int32_t pos = kHeaderSize;
    // The question name is skipped rather than compared, since the caller compares it with
    // QuestionMatches, and its type must be A.
    if (!SkipName(packet, length, &pos) || pos + kQuestionTail > length || Be16(packet + pos) != kTypeA)
        return -1;
    pos += kQuestionTail;
    for (uint16_t i = 0; i < answers; i++) {
        // Each record's fixed part is 10 bytes after its name: type, class, a 32-bit TTL and the
        // data length. The TTL is not read.
        if (!SkipName(packet, length, &pos) || pos + 10 > length)
            return -1;
        uint16_t type = Be16(packet + pos);
        uint16_t klass = Be16(packet + pos + 2);
        uint16_t dataLength = Be16(packet + pos + 8);
        pos += 10;
        // The data must lie wholly inside the received bytes before it is used or skipped.
        if (pos + dataLength > length)
            return -1;
        // CNAME targets are not followed; the chain's A record is expected later in the same
        // answer.
        if (type == kTypeCname) {
            pos += dataLength;
            continue;
        }
        // The first record that is not a CNAME decides; without an address
        // the answer is of no use to the caller.
        if (type != kTypeA || klass != kClassIn || dataLength != 4)
            return -1;
        // The four address bytes are already in network order, as out expects.
        memcpy(out, packet + pos, 4);
        return 0;
    }
    // Reached when every answer record was a CNAME.
    return -1;
}

extern "C" int32_t NetUtility_SendDNSQueries(ContainerHandle* queries, const uint32_t* servers, int32_t count,
                                             const char* host)
{
    if (queries == nullptr || servers == nullptr || host == nullptr)
        return -1;
    uint8_t packet[NETUTILITY_DNS_PACKET_SIZE];
    int32_t pending = 0;
    // At most NETUTILITY_MAX_QUERIES queries are kept, the size of the arrays that
    // NetUtility_WaitDNSAnswer fills.
    for (int32_t i = 0; i < count && pending < NETUTILITY_MAX_QUERIES; i++) {
        // Zero entries are skipped; NetUtility_GetDNSServersFrom leaves its unused slots zero.
        if (servers[i] == 0)
            continue;
        int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sock < 0)
            continue;
        // The packet is built again for each server, so every query carries its own random ID.
        int32_t length = NetUtility_BuildDNSQuery(host, packet);
        NetDnsQuery* q = length > 0 ? (NetDnsQuery*)SupportHeap_Calloc(1, sizeof(NetDnsQuery)) : nullptr;
        struct sockaddr_in to;
        memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        to.sin_port = htons(NETUTILITY_DNS_PORT);
        to.sin_addr.s_addr = servers[i];
        // A failed build, allocation or short send drops only this server, and the loop goes on
        // with the next one.
        if (q == nullptr ||
            sendto(sock, packet, (size_t)length, 0, (struct sockaddr*)&to, sizeof to) != length) {
            SupportHeap_Free(q);
            close(sock);
            continue;
        }
        q->socket = sock;
        memcpy(&q->id, packet, sizeof q->id);
        q->server = servers[i];
        // The name bytes are the packet less its header and tail, final zero included, so
        // QuestionMatches compares the whole question name.
        q->nameLength = (uint32_t)(length - kHeaderSize - kQuestionTail);
        memcpy(q->name, packet + kHeaderSize, q->nameLength);
        // Once added, the query is held by the container, and NetUtility_CloseSocketList closes
        // its socket and frees it.
        if (Container_Add(queries, q) != SYS_OK) {
            SupportHeap_Free(q);
            close(sock);
            continue;
        }
        pending++;
    }
    return 0;
}

extern "C" int32_t NetUtility_WaitDNSAnswer(ContainerHandle* queries, uint32_t seconds, uint32_t* out)
{
    int32_t count = 0;
    // An empty container, for example when every send failed, ends the wait at once with -1.
    if (queries == nullptr || out == nullptr || Container_GetCount(queries, &count) != SYS_OK || count <= 0)
        return -1;
    if (count > NETUTILITY_MAX_QUERIES)
        count = NETUTILITY_MAX_QUERIES;
    NetDnsQuery* list[NETUTILITY_MAX_QUERIES];
    struct pollfd fds[NETUTILITY_MAX_QUERIES];
    for (int32_t i = 0; i < count; i++) {
        void* item = nullptr;
        // The container is read from index 1, as NetUtility_CloseSocketList also does.
        Container_GetAt(queries, i + 1, &item);
        list[i] = (NetDnsQuery*)item;
        // Non-blocking, so that a recvfrom after a wake-up with nothing to read cannot stall the
        // loop past its limit.
        NetUtility_SetNonBlocking(list[i]->socket);
    }
    uint32_t start = SysUtility_GetTickMs(nullptr);
    uint32_t limit = seconds * 1000u;
    uint8_t buffer[NETUTILITY_DNS_PACKET_SIZE];
    while (!NetUtility_IsTimeElapsed(start, limit, nullptr)) {
        // poll takes any descriptor number, and the set is rebuilt each time.
        for (int32_t i = 0; i < count; i++) {
            fds[i].fd = list[i]->socket;
            fds[i].events = POLLIN;
            fds[i].revents = 0;
        }
        // Waiting at most one second per round lets the deadline be checked at least once a
        // second. A timeout or an interrupted poll just goes round again.
        int ready = poll(fds, (nfds_t)count, 1000);
        if (ready <= 0)
            continue;
        for (int32_t i = 0; i < count; i++) {
            // POLLERR counts too, so recvfrom takes the pending socket error instead of poll
            // waking again at once.
            if ((fds[i].revents & (POLLIN | POLLERR)) == 0)
                continue;
            memset(buffer, 0, sizeof buffer);
            struct sockaddr_in from;
            socklen_t fromLength = sizeof from;
            memset(&from, 0, sizeof from);
            ssize_t got =
                recvfrom(list[i]->socket, buffer, sizeof buffer, 0, (struct sockaddr*)&from, &fromLength);
            if (got <= 0) {
                printf("[NetUtility_DNSResolve] recvfrom failed (%d)\r\n", errno);
                continue;
            }
            // Only the server that was asked, from its DNS port, about our name.
            if (fromLength < sizeof from || from.sin_family != AF_INET ||
                from.sin_addr.s_addr != list[i]->server || from.sin_port != htons(NETUTILITY_DNS_PORT))
                continue;
            if (!QuestionMatches(buffer, (int32_t)got, list[i]))
                continue;
            uint32_t address = 0;
            // A reply that fails to parse, a name error included, is passed over, and the other
            // sockets keep waiting until the deadline.
            if (NetUtility_ParseDNSAnswer(list[i]->id, buffer, (int32_t)got, &address) == 0) {
                *out = address;
                return 0;
            }
        }
    }
    return -1;
}

extern "C" void NetUtility_CloseSocketList(ContainerHandle* queries)
{
    int32_t count = 0;
    if (queries == nullptr || Container_GetCount(queries, &count) != SYS_OK)
        return;
    // Frees items at indexes 1 to count, then calls Container_Remove once per item counted.
    for (int32_t i = 1; i <= count; i++) {
        void* item = nullptr;
        if (Container_GetAt(queries, i, &item) == SYS_OK && item != nullptr) {
            NetDnsQuery* q = (NetDnsQuery*)item;
            // The socket is closed before the query that holds it is freed.
            NetUtility_CloseSocket(&q->socket);
            SupportHeap_Free(q);
        }
    }
    for (int32_t i = 0; i < count; i++)
        Container_Remove(queries);
}

extern "C" int32_t NetUtility_DNSResolve(const uint32_t* servers, int32_t count, const char* host,
                                         uint32_t seconds, uint32_t* out)
{
    if (servers == nullptr || count <= 0 || host == nullptr || seconds == 0 || out == nullptr) {
        printf("[NetUtility_DNSResolve] Invalid argument\r\n");
        return -1;
    }
    // hostLength is checked against 15 before its cast to int32_t. A longer name skips the literal
    // test and goes to the servers.
    size_t hostLength = strlen(host);
    uint32_t address = 0;
    // inet_addr would read "010" as octal and give 255.255.255.255 for the
    // empty parts this test lets through.
    if (hostLength <= 15 && NetUtility_ParseIP(host, (int32_t)hostLength, &address)) {
        *out = address;
        return 0;
    }
    // The params are zeroed and given their own size; every other field stays zero.
    ContainerParams params;
    memset(&params, 0, sizeof params);
    params.size = sizeof params;
    params.kind = 0;
    ContainerHandle* queries = nullptr;
    if (Container_Create(&queries, &params) != SYS_OK)
        return -1;
    // Its result is not checked. If no send reached a server, the container stays empty and the
    // wait returns -1.
    NetUtility_SendDNSQueries(queries, servers, count, host);
    int32_t rc = NetUtility_WaitDNSAnswer(queries, seconds, out);
    // Cleanup runs whether or not an answer came, and it frees the queries before the container is
    // destroyed.
    NetUtility_CloseSocketList(queries);
    Container_Destroy(&queries);
    return rc;
}

extern "C" int32_t NetUtility_GetDNSServersFrom(const char* path, uint32_t* out, int32_t count)
{
    if (out == nullptr || count < 0 || path == nullptr)
        return -1;
    // Zeroing first leaves unfound slots at 0, which NetUtility_SendDNSQueries skips.
    memset(out, 0, (size_t)count * sizeof *out);
    // The glibc 'e' mode flag opens the file with O_CLOEXEC.
    FILE* file = fopen(path, "re");
    if (file == nullptr) {
        printf("Call to GetNetworkParams failed. Return Value: %08x\n", (unsigned)errno);
        return -1;
    }
    char* line = nullptr;
    size_t capacity = 0;
    int32_t found = 0;
    // Reading stops once count addresses are found. getline grows line as needed, and line is
    // freed once at the end.
    while (found < count && getline(&line, &capacity, file) >= 0) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        // The keyword must be followed by a space or tab, so a longer word that starts with
        // nameserver is skipped.
        if (strncmp(p, "nameserver", 10) != 0 || (p[10] != ' ' && p[10] != '\t'))
            continue;
        p += 10;
        while (*p == ' ' || *p == '\t')
            p++;
        char address[64];
        // The address ends at whitespace, at the line end, or at a '#' or ';' comment.
        size_t n = strcspn(p, " \t\r\n#;");
        // Empty tokens and tokens too long for the 64-byte buffer are skipped.
        if (n == 0 || n >= sizeof address)
            continue;
        memcpy(address, p, n);
        address[n] = 0;
        struct in_addr in;
        if (inet_pton(AF_INET, address, &in) == 1 && in.s_addr != 0)
            out[found++] = in.s_addr;
    }
    free(line);
    fclose(file);
    // Returns 0 whether or not a server was found; the caller sees what was found only through
    // non-zero entries.
    return 0;
}

extern "C" int32_t NetUtility_GetDNSServers(uint32_t* out, int32_t count)
{
    return NetUtility_GetDNSServersFrom(NETUTILITY_RESOLV_CONF, out, count);
}
