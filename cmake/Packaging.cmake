# Installation and the Debian package. The program and the stand-in libraries
# share one private folder, where the program finds them beside itself (RPATH
# $ORIGIN, the secure-link library by full path); bin/ holds links to the two
# programs, and the desktop entry and icon go to the usual share/ folders.
set(program_dir ${ORVO4_INSTALL_PROGRAM_DIR})

install(TARGETS orvo4_cli RUNTIME DESTINATION ${program_dir})

set(link_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${link_dir})
file(CREATE_LINK ../${program_dir}/Orvo4_Recovery_Tool ${link_dir}/orvo4-recovery-tool SYMBOLIC)
file(CREATE_LINK ../${program_dir}/orvo4_cli ${link_dir}/orvo4_cli SYMBOLIC)
install(FILES ${link_dir}/orvo4-recovery-tool ${link_dir}/orvo4_cli DESTINATION bin)

install(FILES ${CMAKE_SOURCE_DIR}/resources/orvo4-recovery-tool.desktop DESTINATION share/applications)

set(icon_png ${CMAKE_BINARY_DIR}/resources/orvo4-recovery-tool.png)
add_custom_command(
    OUTPUT ${icon_png}
    COMMAND orvo4_iconpng ${CMAKE_BINARY_DIR}/resources/art/new/prefix1/ico_ruv/ico_ruv_256.ico ${icon_png}
    DEPENDS orvo4_iconpng orvo4_resource_files
    COMMENT "Exporting the desktop icon"
    VERBATIM)
add_custom_target(orvo4_desktop_icon ALL DEPENDS ${icon_png})
install(FILES ${icon_png} DESTINATION share/icons/hicolor/256x256/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvo4-recovery-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kelvra)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update and recovery tool for the Orvo4 media device")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelvra <support@kelvra.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are read off the binaries; the stand-ins are in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
include(CPack)
