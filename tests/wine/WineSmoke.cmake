# The program's real windows under Wine, on a private X display with openbox: a first run, a
# memo through the editor, the exit and a restart, each step a row of tests/wine/smoke.sh.
add_executable(wine_readback ${CMAKE_CURRENT_LIST_DIR}/readback.cpp)
target_include_directories(wine_readback PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(wine_readback PRIVATE memokura_core)
set_target_properties(wine_readback PROPERTIES OUTPUT_NAME readback)

set(smoke ${PROJECT_SOURCE_DIR}/scripts/with-xvfb --wm openbox ${CMAKE_CURRENT_LIST_DIR}/smoke.sh)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  # The tool's export and check end the run once the tool is built for Windows.
  if(TARGET memokura-tool)
    set(tool $<TARGET_FILE:memokura-tool>)
  else()
    set(tool "")
  endif()
  add_test(NAME WineSmokeFirstRunMemoExitRestart
    COMMAND ${smoke} $<TARGET_FILE:memokura> $<TARGET_FILE:wine_readback> ${CMAKE_BINARY_DIR}/wine-shots
            "${tool}")
  set_tests_properties(WineSmokeFirstRunMemoExitRestart PROPERTIES ENVIRONMENT
    "MEMOKURA_WINE64=${MEMOKURA_WINE64};MEMOKURA_WINEPATH=${MEMOKURA_WINEPATH};QT_PLUGIN_PATH=${MEMOKURA_QT_PLUGINS}")
else()
  add_test(NAME WineSmokeFirstRunMemoExitRestart
    COMMAND sh -c "echo 'wine64 is missing: the Windows program cannot run here (scripts/install-deps test installs it)'; exit 77")
  set_tests_properties(WineSmokeFirstRunMemoExitRestart PROPERTIES SKIP_RETURN_CODE 77)
endif()
set_tests_properties(WineSmokeFirstRunMemoExitRestart PROPERTIES
  LABELS "wine;real-window;openbox" RUN_SERIAL TRUE TIMEOUT 600)
