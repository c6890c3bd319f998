# The Windows zip, Memokura-VERSION-win64.zip beside this build folder (build-windows/): the
# programs this build has, with every DLL they load that Windows does not have, laid out as Qt
# looks for them beside the program (platforms/, styles/, imageformats/). libsodium is linked
# statically. The target windows-zip makes it again only when something in it changed.
set(MEMOKURA_ZIP_NAME Memokura-${PROJECT_VERSION}-win64)
set(MEMOKURA_ZIP ${CMAKE_BINARY_DIR}/../${MEMOKURA_ZIP_NAME}.zip)
cmake_path(NORMAL_PATH MEMOKURA_ZIP)

set(zip_programs)
foreach(program memokura memokura-tool)
  if(TARGET ${program})
    list(APPEND zip_programs ${program})
  endif()
endforeach()
if(zip_programs)
  install(TARGETS ${zip_programs} RUNTIME DESTINATION .)
endif()

# Qt's own: the libraries the programs link, the windows platform plugin, the native style and
# the ICO reader for the program's icon.
set(zip_qt_libraries Qt6::Core Qt6::Concurrent Qt6::Gui Qt6::Widgets)
install(IMPORTED_RUNTIME_ARTIFACTS ${zip_qt_libraries} RUNTIME DESTINATION .)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin LIBRARY DESTINATION platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin LIBRARY DESTINATION styles)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QICOPlugin LIBRARY DESTINATION imageformats)

# The MinGW runtime that the programs and Qt link: C++, the unwinder and POSIX threads, from the
# compiler that built them (the posix flavour's own folder).
set(zip_runtime)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "The compiler knows no ${dll} for the Windows zip")
  endif()
  file(REAL_PATH "${found}" found)
  list(APPEND zip_runtime "${found}")
endforeach()
install(FILES ${zip_runtime} DESTINATION .)

# CPack strips only what install(TARGETS) puts in; the DLLs above carry their symbols too
# (libstdc++ alone is 23 MB with them, 2 without).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
    foreach(dll IN LISTS dlls)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

set(zip_inputs ${zip_runtime})
foreach(target ${zip_programs} ${zip_qt_libraries})
  list(APPEND zip_inputs $<TARGET_FILE:${target}>)
endforeach()
foreach(target Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin Qt6::QICOPlugin)
  list(APPEND zip_inputs $<TARGET_FILE:${target}>)
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Memokura)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${MEMOKURA_ZIP_NAME})
get_filename_component(CPACK_PACKAGE_DIRECTORY "${MEMOKURA_ZIP}" DIRECTORY)
# One folder in the zip, so that unpacking it puts the program and its settings file together.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

add_custom_command(OUTPUT ${MEMOKURA_ZIP}
  COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  DEPENDS ${zip_inputs} ${zip_programs} ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    ${CMAKE_BINARY_DIR}/cmake_install.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing ${MEMOKURA_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(windows-zip DEPENDS ${MEMOKURA_ZIP})
