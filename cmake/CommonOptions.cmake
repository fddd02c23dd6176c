# The flags every target is built with: the warnings, and below, the
# sanitizer and fuzz builds' instrumentation and optimisation, and
# Debian's hardening (cmake/Hardening.cmake). Tests use these alone.
add_library(gatelark_build_flags INTERFACE)
target_compile_options(gatelark_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)

# The program's own code also keeps Qt's string-safety defines: no silent
# conversion between 8-bit strings and QString.
add_library(gatelark_options INTERFACE)
target_link_libraries(gatelark_options INTERFACE gatelark_build_flags)
target_compile_definitions(gatelark_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)

# AddressSanitizer and UndefinedBehaviorSanitizer over everything, with Qt's
# and libstdc++'s assertions kept on. Qt itself is not instrumented.
option(GATELARK_SANITIZE "Build with ASan and UBSan" OFF)

# ThreadSanitizer over everything: the loader's and saver's threads against
# the event loop. Qt itself is not instrumented, so what crosses between our
# threads goes through our own locks, which it sees.
option(GATELARK_TSAN "Build with ThreadSanitizer" OFF)
if(GATELARK_TSAN AND GATELARK_SANITIZE)
    message(FATAL_ERROR "GATELARK_TSAN and GATELARK_SANITIZE are separate builds")
endif()
# A sanitizer or fuzz build is for its findings: -O1, as the sanitizers'
# and libFuzzer's manuals advise, and line tables for their stack traces,
# which build in half the time of the release flags.
if(GATELARK_TSAN OR GATELARK_SANITIZE OR GATELARK_FUZZ)
    target_compile_options(gatelark_build_flags INTERFACE "$<$<CONFIG:RelWithDebInfo,Release>:-O1;-g1>")
endif()
if(GATELARK_TSAN)
    # GCC 12 says its thread sanitizer does not model the one fence the
    # store uses (-Wtsan), and finds uses before initialisation through
    # std::optional that are not there (-Wmaybe-uninitialized); both stay
    # warnings in this build. A test that starts a D-Bus daemon forks a
    # process with threads: its child execs at once (die_after_fork=0 in the
    # tests' options).
    target_compile_options(gatelark_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer
        -Wno-error=tsan -Wno-error=maybe-uninitialized)
    target_link_options(gatelark_build_flags INTERFACE -fsanitize=thread)
    target_compile_definitions(gatelark_build_flags INTERFACE QT_FORCE_ASSERTS _GLIBCXX_ASSERTIONS)
endif()

# libFuzzer targets in fuzz/ (clang only). The libraries under test get the
# coverage instrumentation and the sanitizers too.
option(GATELARK_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(GATELARK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "GATELARK_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    target_compile_options(gatelark_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(GATELARK_SANITIZE OR GATELARK_FUZZ)
    target_compile_options(gatelark_build_flags INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(gatelark_build_flags INTERFACE -fsanitize=address,undefined)
    target_compile_definitions(gatelark_build_flags INTERFACE QT_FORCE_ASSERTS _GLIBCXX_ASSERTIONS)
endif()
