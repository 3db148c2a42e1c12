# Warnings are errors for our own targets only; third-party headers come in as SYSTEM.
function(quorlin_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    # gcc takes every file of a unity batch for a header and warns of each class that uses a
    # type of the file's anonymous namespace (a test fixture, a private helper); what the warning
    # guards against, an anonymous namespace in a header, clang-tidy's google-build-namespaces
    # finds.
    if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# Line tables and function names are all the debug information the crash reports' symbolized
# stack traces and the sanitizers' reports read; full debug information took a fifth to a third
# of each file's compile time and most of each test program's size. The sanitizer build (Debug,
# with QUORLIN_SANITIZE or QUORLIN_FUZZ) carries line tables only too. Configure with
# -DQUORLIN_FULL_DEBUG_INFO=ON to step through either in a debugger.
option(QUORLIN_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo and sanitizer builds" OFF)
if(NOT QUORLIN_FULL_DEBUG_INFO)
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
    if(QUORLIN_SANITIZE OR QUORLIN_FUZZ)
        add_compile_options($<$<CONFIG:Debug>:-g1>)
    endif()
endif()

# lld links a test program in a third of the time the default linker takes, and the test
# programs, each holding the application's static libraries, are many.
find_program(QUORLIN_LLD ld.lld)
option(QUORLIN_USE_LLD "Link with lld when it is installed" ON)
if(QUORLIN_USE_LLD AND QUORLIN_LLD)
    add_link_options(-fuse-ld=lld)
endif()

if(QUORLIN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # clang 14 tells the address sanitizer only through __has_feature; the tests that leave
        # the web engine to the normal build ask as gcc answers.
        add_compile_definitions(__SANITIZE_ADDRESS__=1)
    endif()
endif()

# Every file carries libFuzzer's coverage instrumentation and only the fuzz targets link libFuzzer
# itself, so that one build serves the sanitized unit tests and the fuzz targets alike.
if(QUORLIN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QUORLIN_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Collects the sources of a library folder. Folders are one class per file pair, so a glob
# keeps the lists from drifting while several people add classes at once.
function(quorlin_sources out)
    set(result)
    foreach(dir ${ARGN})
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
        list(APPEND result ${found})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Precompiled headers: the Qt, JSON and GoogleTest headers make up most of what each file
# parses, and a test file spends more time on them than on its own code; they are parsed once
# per library and once for all the tests instead of once per file.
# The lists hold only outside headers (never our own, whose edits would rebuild everything); a
# file still includes what it uses, which the clang-tidy run and the fuzz build, both without
# precompiled headers, keep honest.
option(QUORLIN_PCH "Build with precompiled headers" ON)
set(QUORLIN_PCH_CORE
    <algorithm> <functional> <map> <memory> <optional> <vector>
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject>
    <QPointer> <QRegularExpression> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
    <nlohmann/json.hpp>)
set(QUORLIN_PCH_WIDGETS ${QUORLIN_PCH_CORE}
    <QApplication> <QBoxLayout> <QLabel> <QPainter> <QPushButton> <QWidget>)

# quorlin_precompile_headers(<target> CORE|WIDGETS)
# A library target's own precompiled headers: the libraries differ in their flags and
# definitions, which a shared precompiled header must match exactly.
function(quorlin_precompile_headers target kind)
    if(QUORLIN_PCH)
        target_precompile_headers(${target} PRIVATE ${QUORLIN_PCH_${kind}})
        quorlin_moc_without_precompiled_headers(${target})
    endif()
endfunction()

# A target's collected moc file is empty when its own files include their moc output (most
# test programs), yet with gcc's precompiled header it takes three seconds of loading; a full
# one reads its few Qt headers in about that time.
function(quorlin_moc_without_precompiled_headers target)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
