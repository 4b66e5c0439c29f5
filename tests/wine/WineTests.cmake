# Tests of a Windows build cross-compiled here run under Wine. Every test program
# runs in a Wine prefix of its own, cloned from one template per build: its own
# temporary folder, its own local application data (so its own package store)
# and its own registry. The services it needs on the Linux side (nginx,
# tinyproxy) come from the test services broker of the Linux build
# (ORVO4_HOST_TESTSERVICES), which run_test.sh starts beside it. Each folder
# that registers such tests includes this file.

set(ORVO4_HOST_TESTSERVICES "" CACHE FILEPATH
    "The Linux build's test services broker (build/tests/wine/orvo4_testservices), for the tests under Wine")
get_property(orvo4_wine_prefix_test GLOBAL PROPERTY ORVO4_WINE_PREFIX_TEST)
if(NOT ORVO4_HOST_TESTSERVICES AND NOT orvo4_wine_prefix_test)
    message(WARNING "ORVO4_HOST_TESTSERVICES is not set: the tests that need nginx or tinyproxy will fail "
                    "(scripts/windows_test.sh builds the broker and sets it)")
endif()

set(ORVO4_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/tests/wine/template)
set(orvo4_wine_folder ${CMAKE_CURRENT_LIST_DIR})

# The DLLs the programs load: the dependencies' (Qt, OpenSSL, ...) and the build's own.
set(orvo4_wine_dll_folders ${CMAKE_BINARY_DIR}/bin)
if(ORVO4_WINDOWS_DEPS_PREFIX)
    list(PREPEND orvo4_wine_dll_folders ${ORVO4_WINDOWS_DEPS_PREFIX}/bin)
endif()

# Fonts for Qt's offscreen platform, which on Windows reads a folder of font files
# (QT_QPA_FONTDIR) rather than the system's: the ones the Linux tests get from
# fontconfig, so texts measure alike (Korean from Nanum).
set(ORVO4_WINE_FONTS ${CMAKE_BINARY_DIR}/tests/wine/fonts)
if(NOT EXISTS ${ORVO4_WINE_FONTS})
    file(GLOB orvo4_font_files /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/truetype/nanum/*.ttf)
    file(MAKE_DIRECTORY ${ORVO4_WINE_FONTS})
    foreach(font ${orvo4_font_files})
        get_filename_component(font_name ${font} NAME)
        file(CREATE_LINK ${font} ${ORVO4_WINE_FONTS}/${font_name} SYMBOLIC)
    endforeach()
endif()

# The template prefix, made once per build (again when Wine changes): a fixture
# every test requires, so `ctest -R NAME` makes it too.
if(NOT orvo4_wine_prefix_test)
    add_test(NAME orvo4_wine_prefix COMMAND ${orvo4_wine_folder}/make_prefix.sh ${ORVO4_WINE_TEMPLATE})
    set_tests_properties(orvo4_wine_prefix PROPERTIES FIXTURES_SETUP orvo4_wine_prefix TIMEOUT 300)
    set_property(GLOBAL PROPERTY ORVO4_WINE_PREFIX_TEST ON)
endif()

# out: the command that runs a test program (append it and its arguments) under
# Wine for the test name: its folder build/tests/wine/NAME holds its prefix.
function(orvo4_wine_test_command out name)
    set(command ${orvo4_wine_folder}/run_test.sh --template ${ORVO4_WINE_TEMPLATE}
        --folder ${CMAKE_BINARY_DIR}/tests/wine/${name})
    foreach(folder ${orvo4_wine_dll_folders})
        list(APPEND command --dll-folder ${folder})
    endforeach()
    if(ORVO4_WINDOWS_DEPS_PREFIX)
        list(APPEND command --qt-plugins ${ORVO4_WINDOWS_DEPS_PREFIX}/plugins)
    endif()
    if(ORVO4_HOST_TESTSERVICES)
        list(APPEND command --services ${ORVO4_HOST_TESTSERVICES})
    endif()
    list(APPEND command --)
    set(${out} ${command} PARENT_SCOPE)
endfunction()
