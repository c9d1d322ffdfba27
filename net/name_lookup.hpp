#pragma once
// getaddrinfo and its result codes (EAI_*), from wherever the platform
// declares them: asio's socket layer includes the platform's own headers for
// them (<netdb.h> and its kin on POSIX, Winsock's <ws2tcpip.h> on Windows,
// where Winsock must come before anything else of the system's), so one
// include serves both.

#include <asio.hpp>
