# The Debian package, built by `make deb` (cpack -G DEB in the build folder): the program, its
# menu entry, icons and AppStream data under /usr, with the documents Debian asks for.
set(MEMOKURA_PACKAGE_CONTACT "Memokura maintainers <maintainers@users.noreply.c-seed-c482b224.example>")
set(MEMOKURA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/memokura)

# The date of the release is that of the last commit.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%aD
                OUTPUT_VARIABLE MEMOKURA_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT MEMOKURA_RELEASE_DATE)
  string(TIMESTAMP MEMOKURA_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
string(TIMESTAMP MEMOKURA_RELEASE_DAY "%Y-%m-%d" UTC)
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%as
                OUTPUT_VARIABLE MEMOKURA_RELEASE_DAY_GIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(MEMOKURA_RELEASE_DAY_GIT)
  set(MEMOKURA_RELEASE_DAY ${MEMOKURA_RELEASE_DAY_GIT})
endif()
set(MEMOKURA_GENERATED ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/resources/memokura.metainfo.xml.in
               ${MEMOKURA_GENERATED}/${MEMOKURA_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${MEMOKURA_GENERATED}/${MEMOKURA_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian wants its changelog and the manual page compressed, without a time stamp inside.
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in ${MEMOKURA_GENERATED}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/memokura.1.in ${MEMOKURA_GENERATED}/memokura.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/memokura-tool.1.in ${MEMOKURA_GENERATED}/memokura-tool.1 @ONLY)
foreach(f changelog memokura.1 memokura-tool.1)
  execute_process(COMMAND gzip -9nf -k ${MEMOKURA_GENERATED}/${f} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright ${MEMOKURA_GENERATED}/changelog.gz
        DESTINATION ${MEMOKURA_DOC_DIR})
install(FILES ${MEMOKURA_GENERATED}/memokura.1.gz ${MEMOKURA_GENERATED}/memokura-tool.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME memokura)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MEMOKURA_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack indents the lines after the first itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "password memo keeper for the desktop
Memokura keeps short text memos, each a title and a body, behind one
password. Its main window is a small strip that stays above other windows:
a safe to drag it by and a list of memo titles to view, update, add and
delete memos from. The interface is Japanese.
.
The memos are scrambled, not strongly encrypted, until the file is turned
into the strong format with memokura-tool vault on (XChaCha20-Poly1305,
Argon2id). memokura-tool also exports, imports and checks the memos.")
# Libraries are found from the built programs; what they load by name is listed here: the
# Japanese fonts the windows are drawn in and the Japanese texts of Qt's own buttons.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-ipafont-mincho, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
