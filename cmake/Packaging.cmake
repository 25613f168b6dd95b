# Installation and packages: the manual page, the Windows version resource, and the
# CPack settings for a Debian package (cpack -G DEB) and a Windows ZIP archive.
include(GNUInstallDirs)

set(QUILLON_MAINTAINER "Quillon maintainers <maintainers@quillon.invalid>"
    CACHE STRING "Maintainer named in the packages")

if(WIN32)
    # Version information in quillon.exe's properties.
    enable_language(RC)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/quillon.rc.in quillon.rc @ONLY)
    target_sources(quillon PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quillon.rc)
    if(MINGW)
        # Runs on its own: no MinGW runtime DLLs beside it.
        target_link_options(quillon PRIVATE -static)
    endif()
    install(FILES README.md DESTINATION . RENAME README.txt)
else()
    # The manual page, gzipped at build time as man expects it.
    find_program(GZIP_EXECUTABLE gzip REQUIRED)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/quillon.1.in quillon.1 @ONLY)
    add_custom_command(OUTPUT quillon.1.gz
        COMMAND ${GZIP_EXECUTABLE} -9 -n -c quillon.1 > quillon.1.gz
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quillon.1
        COMMENT "Compressing the manual page")
    add_custom_target(manual_page ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quillon.1.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILLON_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION [[
Quillon converts a DiscJuggler CD image (.cdi, format versions 2 and 3)
into a Nero CD image (.nrg) ready to burn disc-at-once, typically an audio
session followed by a data session as on retro-console discs. The sectors
of every track are copied unchanged; the Nero header is built from the
image's session and track descriptors.]])
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The file dialogs of a start without arguments.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog")

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
endif()
include(CPack)
