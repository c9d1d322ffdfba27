#pragma once
// getaddrinfo and its result codes, from wherever the platform declares them.

#include <asio.hpp>  // on Windows, Winsock before anything else of it

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
