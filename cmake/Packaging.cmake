# Installation and the Debian package. The program and the stand-in libraries
# share one private folder, where the program finds them beside itself (RPATH
# $ORIGIN, the secure-link library by full path); bin/ holds links to the two
# programs, and the desktop entry and icon go to the usual share/ folders.
set(program_dir ${ORVO4_INSTALL_PROGRAM_DIR})

# Every install rule of the project is in this file.
install(TARGETS Orvo4_Recovery_Tool orvo4_cli RUNTIME DESTINATION ${program_dir})
install(TARGETS flash SLA_Challenge LIBRARY DESTINATION ${program_dir} RUNTIME DESTINATION ${program_dir})

set(link_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${link_dir})
file(CREATE_LINK ../${program_dir}/Orvo4_Recovery_Tool ${link_dir}/orvo4-recovery-tool SYMBOLIC)
file(CREATE_LINK ../${program_dir}/orvo4_cli ${link_dir}/orvo4_cli SYMBOLIC)
install(FILES ${link_dir}/orvo4-recovery-tool ${link_dir}/orvo4_cli DESTINATION bin)

install(FILES ${CMAKE_SOURCE_DIR}/resources/orvo4-recovery-tool.desktop DESTINATION share/applications)

# The udev rule that lets a person open the device's port without root; udev
# reads rules below the prefix's lib/udev/rules.d (/usr and /usr/local alike)
# and takes a new one at the next plug, so nothing reloads it.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/60-orvo4-recovery-tool.rules DESTINATION lib/udev/rules.d)

set(icon_png ${CMAKE_BINARY_DIR}/resources/orvo4-recovery-tool.png)
add_custom_command(
    OUTPUT ${icon_png}
    COMMAND orvo4_iconpng ${CMAKE_BINARY_DIR}/resources/art/new/prefix1/ico_ruv/ico_ruv_256.ico ${icon_png}
    DEPENDS orvo4_iconpng orvo4_resource_files
    COMMENT "Exporting the desktop icon"
    VERBATIM)
add_custom_target(orvo4_desktop_icon ALL DEPENDS ${icon_png})
install(FILES ${icon_png} DESTINATION share/icons/hicolor/256x256/apps)

# What Debian expects of every package: the copyright file, the changelog and
# the manual pages, compressed without a time stamp so that two builds of the
# same sources give the same files.
set(doc_dir share/doc/orvo4-recovery-tool)
set(packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_out})
find_program(ORVO4_GZIP gzip REQUIRED)
install(FILES ${packaging_dir}/copyright DESTINATION ${doc_dir})
install(FILES ${packaging_dir}/lintian-overrides DESTINATION share/lintian/overrides RENAME orvo4-recovery-tool)

file(STRINGS ${packaging_dir}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^orvo4-recovery-tool \\(${PROJECT_VERSION}\\) ")
    message(WARNING "packaging/changelog does not start with an entry for ${PROJECT_VERSION}: ${changelog_head}")
endif()
add_custom_command(
    OUTPUT ${packaging_out}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${packaging_dir}/changelog ${packaging_out}/changelog
    COMMAND ${ORVO4_GZIP} -9nf ${packaging_out}/changelog
    DEPENDS ${packaging_dir}/changelog
    VERBATIM)
set(packaging_outputs ${packaging_out}/changelog.gz)
install(FILES ${packaging_out}/changelog.gz DESTINATION ${doc_dir})

# The program's page is written by hand; orvo4_cli's is made from its own help
# by help2man, when it is installed (scripts/setup.sh installs it).
string(TIMESTAMP ORVO4_MAN_DATE "%B %Y" UTC)
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(ORVO4_ARCH_DIR "${CMAKE_LIBRARY_ARCHITECTURE}/")
endif()
configure_file(${packaging_dir}/orvo4-recovery-tool.1.in ${packaging_out}/orvo4-recovery-tool.1 @ONLY)
set(man_pages orvo4-recovery-tool.1)
find_program(ORVO4_HELP2MAN help2man)
if(ORVO4_HELP2MAN)
    add_custom_command(
        OUTPUT ${packaging_out}/orvo4_cli.1
        COMMAND ${packaging_dir}/cli_manpage.sh $<TARGET_FILE:orvo4_cli> ${packaging_dir}/orvo4_cli.h2m
                ${packaging_out}/orvo4_cli.1
        DEPENDS orvo4_cli ${packaging_dir}/cli_manpage.sh ${packaging_dir}/orvo4_cli.h2m
        COMMENT "Writing the manual page of orvo4_cli"
        VERBATIM)
    list(APPEND man_pages orvo4_cli.1)
else()
    message(STATUS "help2man not found: the package goes without orvo4_cli's manual page")
endif()
foreach(page ${man_pages})
    add_custom_command(
        OUTPUT ${packaging_out}/${page}.gz
        COMMAND ${ORVO4_GZIP} -9nkf ${packaging_out}/${page}
        DEPENDS ${packaging_out}/${page}
        VERBATIM)
    list(APPEND packaging_outputs ${packaging_out}/${page}.gz)
    install(FILES ${packaging_out}/${page}.gz DESTINATION share/man/man1)
endforeach()
add_custom_target(orvo4_packaging_files ALL DEPENDS ${packaging_outputs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvo4-recovery-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kelvra)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update and recovery tool for the Orvo4 media device")
set(CPACK_PACKAGE_DESCRIPTION "The Orvo4 Recovery Tool updates and recovers the firmware of the Orvo4
media device (catalog model kx-t07). A window leads step by step through
choosing a language, reading the firmware information, downloading the
package (with backup mirrors, resume and an MD5 check), preparing it,
connecting the device with its pinhole button held and writing it; it asks
before erasing the user's data and handles a worn storage and a changed
partition layout. orvo4_cli runs the same update without a window, for
service benches and scripts.

This Linux build carries stand-ins for the vendor's flash engine and
secure-link libraries: it drives the built-in virtual device, and updates a
real device only when the vendor's engine libraries are put in their place.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelvra <support@kelvra.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are read off the binaries; the stand-ins are in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped binaries. scripts/package.sh puts their debug information into a
# separate -dbgsym package, taken from the unstripped build; CPack's own
# debug-information package lists wrong paths in its md5sums.
set(CPACK_STRIP_FILES ON)
# Stripped as Debian's dh_strip does, the compilers' .comment section too; the
# build id stays, so the -dbgsym package still matches.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    foreach(file Orvo4_Recovery_Tool orvo4_cli $<TARGET_FILE_NAME:flash> $<TARGET_FILE_NAME:SLA_Challenge>)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program_dir}/\${file}\" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR \"removing the .comment section of \${file} failed\")
        endif()
    endforeach()
endif()")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
include(CPack)
