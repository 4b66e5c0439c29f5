# The resources every Windows program of the product carries: a version
# resource, an application manifest and, for the window, its icon.
#   orvo4_windows_resources(target DESCRIPTION text [WINDOW] [ICON file.ico])
# WINDOW makes a window program (no console) that is aware of each monitor's
# scale; the icon is a build output, drawn with the other pictures.

# The copyright holder and year, as the package's copyright file states them.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/copyright orvo4_copyright_line REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: *" "" ORVO4_COPYRIGHT "${orvo4_copyright_line}")
if(NOT ORVO4_COPYRIGHT)
    message(FATAL_ERROR "packaging/copyright has no Copyright: line")
endif()

function(orvo4_windows_resources target)
    cmake_parse_arguments(R "WINDOW" "DESCRIPTION;ICON" "" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.windows)
    set(ORVO4_RC_DESCRIPTION "${R_DESCRIPTION}")
    set(ORVO4_RC_INTERNAL_NAME ${target})
    set(ORVO4_RC_FILE_NAME ${target}${CMAKE_EXECUTABLE_SUFFIX})
    set(ORVO4_RC_MANIFEST ${out}/${target}.manifest)
    # Windows 8.1's per-monitor scale, Windows 10's second version where it exists.
    set(ORVO4_MANIFEST_DPI "")
    if(R_WINDOW)
        set(ORVO4_MANIFEST_DPI
            "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>
      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>
")
        set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    endif()
    set(ORVO4_RC_ICON "")
    set(depends ${ORVO4_RC_MANIFEST})
    if(R_ICON)
        # IDI_ICON1 is also the icon Qt gives the program's windows.
        set(ORVO4_RC_ICON "IDI_ICON1 ICON \"${R_ICON}\"")
        list(APPEND depends ${R_ICON})
        add_dependencies(${target} orvo4_resource_files)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.manifest.in ${ORVO4_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${out}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${out}/${target}.rc)
    set_source_files_properties(${out}/${target}.rc PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()
