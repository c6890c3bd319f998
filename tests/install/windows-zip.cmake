# The Windows zip of make windows (cmake/WindowsPackage.cmake), made as make windows makes it,
# then its listing checked and the programs' DLLs started from it under Wine.
set(windows_zip ${CMAKE_BINARY_DIR}/../Memokura-${PROJECT_VERSION}-win64.zip)
cmake_path(NORMAL_PATH windows_zip)
set(check_zip ${CMAKE_CURRENT_SOURCE_DIR}/install/check-windows-zip.sh ${windows_zip})
add_test(NAME WindowsZipBuilds COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target windows-zip)
set_tests_properties(WindowsZipBuilds PROPERTIES LABELS package FIXTURES_SETUP memokura_zip)

# The programs that this build has, once their branches have them.
set(zip_programs)
foreach(program memokura memokura-tool)
  if(TARGET ${program})
    list(APPEND zip_programs $<TARGET_FILE_NAME:${program}>)
  endif()
endforeach()
add_test(NAME WindowsZipHoldsWhatTheProgramsLoad COMMAND ${check_zip} listing ${zip_programs})

# Not in the zip: a Qt program that loads what the real ones load, started from the zip's folder.
add_executable(windowszipprobe install/windowszipprobe.cpp)
target_link_libraries(windowszipprobe PRIVATE Qt6::Widgets)
set(zip_tests WindowsZipHoldsWhatTheProgramsLoad)
if(MEMOKURA_WINE64)
  add_test(NAME WindowsZipStartsUnderWine COMMAND ${check_zip} starts ${MEMOKURA_WINE64}
    $<TARGET_FILE:windowszipprobe> ${PROJECT_SOURCE_DIR}/resources/memokura.ico)
  list(APPEND zip_tests WindowsZipStartsUnderWine)
  if(TARGET memokura-tool)
    add_test(NAME WindowsZipToolStartsUnderWine COMMAND ${check_zip} tool ${MEMOKURA_WINE64})
    list(APPEND zip_tests WindowsZipToolStartsUnderWine)
  endif()
endif()
set_tests_properties(${zip_tests} PROPERTIES LABELS package FIXTURES_REQUIRED memokura_zip
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
