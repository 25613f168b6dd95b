# Installation and packages: the manual page, the licence and changelog, the Windows
# version resource and README, and the CPack settings for a Debian package
# (cpack -G DEB) and a Windows ZIP archive.
include(GNUInstallDirs)

set(QUILLON_MAINTAINER "Quillon maintainers <maintainers@quillon.invalid>"
    CACHE STRING "Maintainer named in the packages")

# The licence, as LICENSE holds it: its copyright line and the text after it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE QUILLON_LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT QUILLON_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "LICENSE has no copyright line followed by the licence text")
endif()
set(QUILLON_COPYRIGHT ${CMAKE_MATCH_1})
set(QUILLON_LICENSE_BODY ${CMAKE_MATCH_2})

# Text files for Windows users, with CR LF line ends for every editor there.
function(quillon_windows_text source output)
    file(READ ${source} content)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(CONFIGURE OUTPUT ${output} CONTENT "${content}" @ONLY NEWLINE_STYLE CRLF)
endfunction()

if(WIN32)
    # Version information in quillon.exe's properties.
    enable_language(RC)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/quillon.rc.in quillon.rc @ONLY)
    target_sources(quillon PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quillon.rc)
    if(MINGW)
        # Runs on its own: no MinGW runtime DLLs beside it.
        target_link_options(quillon PRIVATE -static)
    endif()
    quillon_windows_text(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in README.txt)
    quillon_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
else()
    find_program(GZIP_EXECUTABLE gzip REQUIRED)
    # The manual page and the changelog, gzipped at build time as man and Debian expect
    # them; -n keeps the time stamp out, so that every build gives the same bytes.
    configure_file(${PROJECT_SOURCE_DIR}/packaging/quillon.1.in quillon.1 @ONLY)
    add_custom_command(OUTPUT quillon.1.gz
        COMMAND ${GZIP_EXECUTABLE} -9 -n -c quillon.1 > quillon.1.gz
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quillon.1
        COMMENT "Compressing the manual page")
    add_custom_command(OUTPUT changelog.gz
        COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > changelog.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
        COMMENT "Compressing the changelog")
    add_custom_target(manual_page ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quillon.1.gz
        ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    # The copyright file in Debian's machine-readable form: the licence text indented
    # by one space, an empty line written as " .". Debian calls the MIT licence Expat.
    string(STRIP "${QUILLON_LICENSE_BODY}" body)
    string(REPLACE "\n\n" "\n.\n" body "${body}")
    string(REPLACE "\n" "\n " body "${body}")
    set(QUILLON_LICENSE_TEXT " ${body}")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in copyright @ONLY)
    install(FILES README.md ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILLON_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION [[
Quillon converts a DiscJuggler CD image (.cdi, format versions 2, 3 and
3.5) into a Nero CD image (.nrg) ready to burn disc-at-once, typically an
audio session followed by a data session as on retro-console discs. The
sectors of every track are copied as stored, except that sectors stored
with their Q subchannel alone (read mode 3) get the whole subchannel, as a
drive reads them raw; the Nero header is built from the image's session
and track descriptors.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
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
