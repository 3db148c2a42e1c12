#pragma once

#if __has_include(<source_location>)
#include <source_location>
#endif

// The call site of a log line. Built from the compiler's builtins rather than
// std::source_location because clang 14 (the fuzzing compiler) can't compile the latter with
// this standard library; code built with g++ may still hand a std::source_location over.
struct SourceLocation {
    const char *file = "";
    unsigned line = 0;
    const char *function = "";

    static constexpr SourceLocation current(const char *file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE(),
                                            const char *function = __builtin_FUNCTION()) {
        return SourceLocation{file, line, function};
    }

#if defined(__cpp_lib_source_location)
    constexpr SourceLocation(const std::source_location &where)  // NOLINT: implicit on purpose
        : file(where.file_name()), line(where.line()), function(where.function_name()) {}
#endif
    constexpr SourceLocation(const char *file_, unsigned line_, const char *function_)
        : file(file_), line(line_), function(function_) {}
};
