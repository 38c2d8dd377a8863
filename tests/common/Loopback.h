// Loopback ports for tests that need a port of their own or one that nobody
// listens on.
#pragma once

// A socket of the type (SOCK_STREAM, SOCK_DGRAM) bound to a free port of
// 127.0.0.1, which goes into port; -1 when none could be had.
int BindLoopback(int type, int& port);

// A loopback TCP port with nothing listening on it.
int UnusedPort();
