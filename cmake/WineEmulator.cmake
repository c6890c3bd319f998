# The command ctest runs the Windows test programs with: the toolchain's wine64, wrapped so
# that they find the Qt and MinGW runtime DLLs, in a Wine folder of this build's own.
function(memokura_wine_emulator)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING "wine64 not found: the Windows tests cannot run here")
    return()
  endif()
  set(folders "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(folder "${found}" DIRECTORY)
    get_filename_component(folder "${folder}" REALPATH)
    list(APPEND folders "${folder}")
  endforeach()
  # Wine takes Windows paths, separated by semicolons as a CMake list is; its drive Z: is
  # the root of the Linux file system.
  list(TRANSFORM folders PREPEND "Z:" OUTPUT_VARIABLE MEMOKURA_WINEPATH)
  set(MEMOKURA_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 MEMOKURA_WINE64)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run PARENT_SCOPE)
  # For the tests that run Wine in a folder of their own (the real-window smoke test).
  set(MEMOKURA_WINE64 "${MEMOKURA_WINE64}" PARENT_SCOPE)
  string(REPLACE ";" "\\;" winepath "${MEMOKURA_WINEPATH}")
  set(MEMOKURA_WINEPATH "${winepath}" PARENT_SCOPE)
  set(MEMOKURA_QT_PLUGINS "Z:${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}" PARENT_SCOPE)
endfunction()
