# quorlin_add_test(<name> SOURCES <files...> [LIBS <targets...>] [WIDGETS] [KEYRING] [LAB]
#                  [SCREENSHOTS] [LABELS <labels...>] [TIMEOUT <seconds>])
#
# One ctest entry per GoogleTest executable. Every test runs against a private, empty home
# (XDG folders under the build tree) so nothing of the developer's own settings leaks in.
#   WIDGETS  the test creates widgets: a QApplication on the offscreen platform.
#   KEYRING  the test needs the Secret Service: it runs inside dbus-run-session with an
#            unlocked gnome-keyring-daemon (scripts/with-keyring).
#   LAB      the test drives the strongSwan network-namespace lab and needs root.
#   SCREENSHOTS  the test draws screen pictures (through support/Screenshots.h): a second
#            entry, <name>_200, runs it again on a screen of device pixel ratio 2 and writes
#            the pictures to screenshots@2x/ beside screenshots/.
# Tests without KEYRING or LAB carry the label "unit"; the sanitizer build runs those, and
# builds only what they need: the target quorlin_unit_tests.
add_custom_target(quorlin_unit_tests)

# The test programs share precompiled headers, one for widget tests and one for the rest, each
# built by a target of its own: an executable, so that it has the test programs' flags, linking
# GoogleTest (whose definitions must match) but not QtTest, which defines each test folder's own
# paths; QtTest's headers stay out of the precompiled ones for the same reason.
function(quorlin_test_headers target kind)
    if(QUORLIN_PCH)
        add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
        quorlin_target_defaults(${target})
        target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock Qt6::Core)
        target_precompile_headers(${target} PRIVATE ${QUORLIN_PCH_${kind}}
            <gmock/gmock.h> <gtest/gtest.h>)
        quorlin_moc_without_precompiled_headers(${target})
    endif()
endfunction()
quorlin_test_headers(quorlin_test_headers CORE)
quorlin_test_headers(quorlin_test_headers_widgets WIDGETS)
if(TARGET quorlin_test_headers_widgets)
    target_link_libraries(quorlin_test_headers_widgets PRIVATE Qt6::Widgets)
endif()

# The environment of a test with its private home, on the given Qt platform.
function(quorlin_test_environment out home platform)
    set(${out} "QT_QPA_PLATFORM=${platform};HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_STATE_HOME=${home}/.local/state;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;QUORLIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUORLIN_BINARY_DIR=${CMAKE_BINARY_DIR}" PARENT_SCOPE)
endfunction()

function(quorlin_add_test name)
    cmake_parse_arguments(ARG "WIDGETS;KEYRING;LAB;SCREENSHOTS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    quorlin_target_defaults(${name})
    if(ARG_WIDGETS)
        target_link_libraries(${name} PRIVATE quorlin_test_main_widgets Qt6::Widgets)
    else()
        target_link_libraries(${name} PRIVATE quorlin_test_main)
    endif()
    target_link_libraries(${name} PRIVATE quorlin_test_support ${ARG_LIBS})
    if(QUORLIN_PCH AND ARG_WIDGETS)
        target_precompile_headers(${name} REUSE_FROM quorlin_test_headers_widgets)
    elseif(QUORLIN_PCH)
        target_precompile_headers(${name} REUSE_FROM quorlin_test_headers)
    endif()
    if(QUORLIN_PCH)
        quorlin_moc_without_precompiled_headers(${name})
    endif()

    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    set(command $<TARGET_FILE:${name}>)
    set(labels ${ARG_LABELS})
    if(ARG_KEYRING)
        set(command ${PROJECT_SOURCE_DIR}/scripts/with-keyring ${command})
        list(APPEND labels keyring)
    elseif(ARG_LAB)
        list(APPEND labels lab)
    else()
        list(APPEND labels unit)
        add_dependencies(quorlin_unit_tests ${name})
    endif()
    add_test(NAME ${name} COMMAND ${command})

    quorlin_test_environment(environment ${home} offscreen)

    set(timeout 120)
    if(ARG_TIMEOUT)
        set(timeout ${ARG_TIMEOUT})
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${labels}"
        TIMEOUT ${timeout}
        SKIP_RETURN_CODE 77
        ENVIRONMENT "${environment};QUORLIN_SCREENSHOTS_DIR=${CMAKE_BINARY_DIR}/screenshots"
        FIXTURES_REQUIRED quorlin_clean_homes)
    if(ARG_SCREENSHOTS)
        # The offscreen screen of the 100 % run (800 x 600) with twice the device pixels.
        quorlin_test_environment(environment ${home}-200
            offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/offscreen-200.json)
        add_test(NAME ${name}_200 COMMAND ${command})
        set_tests_properties(${name}_200 PROPERTIES
            LABELS "${labels}"
            TIMEOUT ${timeout}
            SKIP_RETURN_CODE 77
            ENVIRONMENT "${environment};QUORLIN_SCREENSHOTS_DIR=${CMAKE_BINARY_DIR}/screenshots@2x"
            FIXTURES_REQUIRED quorlin_clean_homes)
    endif()
    # Lab tests and the end-to-end test each raise responders and namespaces of their own, but
    # under a parallel run their timings cross; one at a time they are steady.
    if(ARG_LAB)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK quorlin_strongswan_lab)
    endif()
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, so a new test folder needs no
# edit of its parent.
function(quorlin_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
