/* Name resolution with our own DNS queries over UDP, dotted IPv4 checks and a
 * few socket helpers. Addresses are IPv4 in network byte order. */
#pragma once

#include <stdint.h>

#include "Container.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NETUTILITY_E_NAME_ERROR ((int32_t)0x810e0003)
#define NETUTILITY_DNS_PACKET_SIZE 524
#define NETUTILITY_DNS_PORT 53
#define NETUTILITY_MAX_QUERIES 64
#define NETUTILITY_RESOLV_CONF "/etc/resolv.conf"

/* 0 with *out set, or -1 (bad arguments, nothing sent, no valid answer in
 * time). An answer counts only from a server asked, from port 53, for the
 * name asked, with the query's ID and an A record. */
int32_t NetUtility_DNSResolve(const uint32_t* servers, int32_t count, const char* host, uint32_t seconds,
                              uint32_t* out);
/* 1 for a dotted IPv4 address (parts may be empty after the first), else 0. */
int32_t NetUtility_IsValidIP(const char* text, int32_t length);
/* The address of a text that NetUtility_IsValidIP accepts, from its decimal
 * parts (no octal, empty parts 0); 0 when it is not one. */
int32_t NetUtility_ParseIP(const char* text, int32_t length, uint32_t* out);
/* The IPv4 nameserver lines of the system's resolver file, in order. */
int32_t NetUtility_GetDNSServers(uint32_t* out, int32_t count);
int32_t NetUtility_GetDNSServersFrom(const char* path, uint32_t* out, int32_t count);
int32_t NetUtility_CloseSocket(int* socket);
int32_t NetUtility_SetNonBlocking(int socket);
int32_t NetUtility_SetReuseAddress(int socket);
/* 1 when more than limit ms have passed since start (across the u32 wrap). */
int32_t NetUtility_IsTimeElapsed(uint32_t start, uint32_t limit, uint32_t* elapsed);

/* The resolver's steps. */
typedef struct NetDnsQuery {
    int socket;
    uint16_t id;
    uint32_t server;
    uint8_t name[256]; /* the question name as sent */
    uint32_t nameLength;
} NetDnsQuery;

/* Writes the query into packet[NETUTILITY_DNS_PACKET_SIZE] with a fresh
 * random ID; the length, or -1 for null arguments, an empty or overlong
 * label, an empty name or one over 253 characters. */
int32_t NetUtility_BuildDNSQuery(const char* host, uint8_t* packet);
int32_t NetUtility_SendDNSQueries(ContainerHandle* queries, const uint32_t* servers, int32_t count,
                                  const char* host);
int32_t NetUtility_WaitDNSAnswer(ContainerHandle* queries, uint32_t seconds, uint32_t* out);
/* 0 with *out set for a valid answer with an A record first after any
 * CNAMEs; NETUTILITY_E_NAME_ERROR for rcode 3; -1 for anything else. */
int32_t NetUtility_ParseDNSAnswer(uint16_t id, const uint8_t* packet, int32_t length, uint32_t* out);
void NetUtility_CloseSocketList(ContainerHandle* queries);

#ifdef __cplusplus
}
#endif
