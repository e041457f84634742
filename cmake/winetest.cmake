# larkdial_wine_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>])
#
# Windows build: builds <name>.exe (GoogleTest, cross-compiled) into bin/.
# Native build: registers the CTest case <name> that runs that exe under
# Wine through scripts/wine.sh in the build's warm prefix.
function(larkdial_wine_test name)
  cmake_parse_arguments(WT "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(LARKDIAL_WINDOWS)
    add_executable(${name} ${WT_SOURCES})
    target_link_libraries(${name} PRIVATE ${WT_LIBS} larkdial_gtest)
    target_link_options(${name} PRIVATE -municode)
  elseif(LARKDIAL_WITH_WINDOWS)
    if(NOT WT_TIMEOUT)
      set(WT_TIMEOUT 300)
    endif()
    add_test(NAME ${name}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine.sh ${CMAKE_BINARY_DIR}/win/bin/${name}.exe --gtest_color=no)
    set_tests_properties(${name} PROPERTIES
      TIMEOUT ${WT_TIMEOUT}
      LABELS wine
      RESOURCE_LOCK larkdial_bin
      ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  endif()
endfunction()

# larkdial_refcloud_fixture(<prefix> PORT <port> DATA <dir> [UPGRADE <dir>] TESTS <tests...>)
#
# Native build: a reference cloud of its own for the named Wine tests,
# started and stopped by the CTest fixture refcloud_<port> (tests
# <prefix>_refcloud_start / _stop). One port per suite, so suites never
# share a server's state; UPGRADE serves update files from that folder.
function(larkdial_refcloud_fixture prefix)
  cmake_parse_arguments(RC "" "PORT;DATA;UPGRADE" "TESTS" ${ARGN})
  if(LARKDIAL_WINDOWS OR NOT LARKDIAL_WITH_WINDOWS)
    return()
  endif()
  set(upgrade)
  if(RC_UPGRADE)
    file(MAKE_DIRECTORY ${RC_UPGRADE})
    set(upgrade --upgrade ${RC_UPGRADE})
  endif()
  add_test(NAME ${prefix}_refcloud_start
    COMMAND ${CMAKE_SOURCE_DIR}/tools/refcloud/run.sh start --data ${RC_DATA} --port ${RC_PORT}
            ${upgrade} --bin $<TARGET_FILE:refcloud> --log ${RC_DATA}/requests.log)
  add_test(NAME ${prefix}_refcloud_stop
    COMMAND ${CMAKE_SOURCE_DIR}/tools/refcloud/run.sh stop --data ${RC_DATA})
  set_tests_properties(${prefix}_refcloud_start PROPERTIES FIXTURES_SETUP refcloud_${RC_PORT} TIMEOUT 60)
  set_tests_properties(${prefix}_refcloud_stop PROPERTIES FIXTURES_CLEANUP refcloud_${RC_PORT} TIMEOUT 60)
  set_tests_properties(${RC_TESTS} PROPERTIES FIXTURES_REQUIRED refcloud_${RC_PORT})
endfunction()
