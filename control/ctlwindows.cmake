# The control's two windows: the incoming call alert window (uWarn) and the
# line settings dialog (uSysParam). Included from control/CMakeLists.txt;
# Windows build only. The control links this library and wires the windows
# to its call ports and settings.
if(LARKDIAL_WINDOWS)
  add_library(larkdial_ctlwindows STATIC
    ${CMAKE_CURRENT_LIST_DIR}/uWarn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uSysParam.cpp)
  target_link_libraries(larkdial_ctlwindows PUBLIC
    larkdial_ui larkdial_callsm larkdial_dialrules larkdial_common_win larkdial_common_core
    comctl32 shell32)
endif()
