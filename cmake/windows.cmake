# The Windows build, cross-compiled on Debian (cmake/mingw-w64.cmake).

# asio is headers only, and Debian's are the ones we build with; but the cross
# compiler must not see the build machine's /usr/include, whose C headers are
# Linux's. It gets a folder holding asio alone.
find_path(LUMETRA_HOST_ASIO_DIR asio.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(LUMETRA_ASIO_ONLY_DIR ${CMAKE_BINARY_DIR}/asio-include)
file(MAKE_DIRECTORY ${LUMETRA_ASIO_ONLY_DIR})
file(CREATE_LINK ${LUMETRA_HOST_ASIO_DIR}/asio.hpp ${LUMETRA_ASIO_ONLY_DIR}/asio.hpp SYMBOLIC)
file(CREATE_LINK ${LUMETRA_HOST_ASIO_DIR}/asio ${LUMETRA_ASIO_ONLY_DIR}/asio SYMBOLIC)
set(ASIO_INCLUDE_DIR ${LUMETRA_ASIO_ONLY_DIR} CACHE PATH "asio's headers" FORCE)

# One .exe with nothing beside it: the C and C++ run-times and winpthreads
# are linked in, so only system DLLs are imported.
add_link_options(-static)

# The Qt program is the Linux shell; Windows has its own.
set(LUMETRA_BUILD_SHELL OFF CACHE BOOL "Build the Qt program" FORCE)

# Test programs run under Wine, in a prefix of the build folder's own.
set(LUMETRA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(LUMETRA_WINE_ENVIRONMENT
  WINEPREFIX=${LUMETRA_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
