# STAND-INS, to be removed: the Windows program links the core's instance lock and its check of
# the settings file's owner, whose Windows twins are being written apart. Until they are in
# src/platform/core, these take their place: NO LOCK is taken (a second instance is not
# refused) and NO PLACE is found unsafe. Each is left out by itself once its twin is there.
set(standins)
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/platform/core/instancelock_win.cpp)
  message(WARNING "Windows build: no instance lock yet, a stand-in that locks nothing takes its place")
  list(APPEND standins ${CMAKE_CURRENT_LIST_DIR}/instancelock_standin.cpp)
endif()
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/platform/core/ownership_win.cpp)
  message(WARNING "Windows build: no owner check yet, a stand-in that finds every place safe takes its place")
  list(APPEND standins ${CMAKE_CURRENT_LIST_DIR}/ownership_standin.cpp)
endif()
if(standins)
  target_sources(memokura PRIVATE ${standins})
endif()
