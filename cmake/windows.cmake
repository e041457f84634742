# Settings shared by every Windows target.
enable_language(RC)
set(LARKDIAL_BIN ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${LARKDIAL_BIN})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${LARKDIAL_BIN})
set(CMAKE_SHARED_LIBRARY_PREFIX "")

add_compile_definitions(
  WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE
  _WIN32_WINNT=0x0601 WINVER=0x0601 _WIN32_IE=0x0800)
add_compile_options(-Wall -Wno-unknown-pragmas -finput-charset=UTF-8 -fexec-charset=UTF-8)
# Nothing beside the three files: the C and C++ runtimes and winpthreads
# are linked in.
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup)
# version.h is made from the project version; versioninfo.rci includes it.
configure_file(${CMAKE_SOURCE_DIR}/common/version.h.in ${CMAKE_BINARY_DIR}/generated/version.h @ONLY)
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c65001 -I${CMAKE_BINARY_DIR}/generated -I${CMAKE_SOURCE_DIR}/common")

set(LARKDIAL_WINE ${CMAKE_SOURCE_DIR}/scripts/wine.sh)
if(NOT LARKDIAL_WINEPREFIX)
  set(LARKDIAL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()
