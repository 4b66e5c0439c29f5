# Windows: the programs in bin/ run from there as they are, and the install is
# one flat folder a person can run (the installer packs it): the two programs,
# the engine and secure-link stand-ins, every DLL they import and the Qt
# plugins they load. Tests and development tools are not installed.

# The DLLs come from the dependency prefix (Qt's folder first) and the
# compiler's own runtime folders.
get_target_property(orvo4_qt_core_dll Qt5::Core LOCATION)
get_filename_component(orvo4_qt_bin_dir "${orvo4_qt_core_dll}" DIRECTORY)
set(orvo4_dll_dirs ${orvo4_qt_bin_dir})
if(ORVO4_WINDOWS_DEPS_PREFIX)
    list(APPEND orvo4_dll_dirs ${ORVO4_WINDOWS_DEPS_PREFIX}/bin ${ORVO4_WINDOWS_DEPS_PREFIX}/lib)
endif()
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${runtime} is")
    endif()
    get_filename_component(runtime_dir "${runtime_path}" DIRECTORY)
    get_filename_component(runtime_dir "${runtime_dir}" REALPATH)
    list(APPEND orvo4_dll_dirs ${runtime_dir})
endforeach()
list(REMOVE_DUPLICATES orvo4_dll_dirs)
list(JOIN orvo4_dll_dirs "|" orvo4_dll_search)

# The window platform, and the window icon's format (the icon is an .ico).
set(orvo4_qt_plugins "platforms=$<TARGET_FILE:Qt5::QWindowsIntegrationPlugin>|imageformats=$<TARGET_FILE:Qt5::QICOPlugin>")

set(orvo4_runtime_targets Orvo4_Recovery_Tool orvo4_cli flash SLA_Challenge)
set(orvo4_runtime_files "")
foreach(target ${orvo4_runtime_targets})
    list(APPEND orvo4_runtime_files $<TARGET_FILE:${target}>)
endforeach()
list(JOIN orvo4_runtime_files "|" orvo4_runtime_files)
set(orvo4_deploy_script ${PROJECT_SOURCE_DIR}/cmake/DeployWindowsRuntime.cmake)

add_custom_target(orvo4_windows_runtime ALL
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDEST=${CMAKE_BINARY_DIR}/bin
            -DFILES=${orvo4_runtime_files} -DPLUGINS=${orvo4_qt_plugins} -DSEARCH=${orvo4_dll_search}
            -P ${orvo4_deploy_script}
    DEPENDS ${orvo4_deploy_script}
    COMMENT "Copying the DLLs and Qt plugins the programs load into bin/"
    VERBATIM)
add_dependencies(orvo4_windows_runtime ${orvo4_runtime_targets})

# The install: the same four files, then what they import, found the same way.
install(TARGETS Orvo4_Recovery_Tool orvo4_cli flash SLA_Challenge RUNTIME DESTINATION .)
set(orvo4_installed_files "")
foreach(target ${orvo4_runtime_targets})
    list(APPEND orvo4_installed_files "\${dest}/$<TARGET_FILE_NAME:${target}>")
endforeach()
list(JOIN orvo4_installed_files "|" orvo4_installed_files)
# An install with --strip strips them too.
install(CODE "
set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
set(strip \"\")
if(CMAKE_INSTALL_DO_STRIP)
    set(strip \"${CMAKE_STRIP}\")
endif()
execute_process(COMMAND \"${CMAKE_COMMAND}\" -DOBJDUMP=${CMAKE_OBJDUMP} \"-DDEST=\${dest}\"
                \"-DFILES=${orvo4_installed_files}\" \"-DPLUGINS=${orvo4_qt_plugins}\"
                \"-DSEARCH=${orvo4_dll_search}\" \"-DSTRIP=\${strip}\" -P \"${orvo4_deploy_script}\"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR \"installing the programs' DLLs failed\")
endif()")
