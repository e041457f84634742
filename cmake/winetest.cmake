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
