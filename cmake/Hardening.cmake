# Debian's hardening flags, as dpkg-buildflags gives them with
# hardening=+all, for every target, through the flags target every target
# links (gatelark_build_flags, which gatelark_options brings along): the
# program reads bytes from proxies and files it cannot trust. Control-flow
# and stack-clash protection come on top where the compiler knows them for
# the target. The sanitizer and fuzz builds keep their own flags instead.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(GATELARK_SANITIZE OR GATELARK_FUZZ OR GATELARK_TSAN)
    return()
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

target_compile_options(gatelark_build_flags INTERFACE -fstack-protector-strong -Wformat -Werror=format-security)
# Fortified calls need the optimiser; glibc warns without it.
target_compile_options(gatelark_build_flags INTERFACE "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
foreach(flag IN ITEMS -fcf-protection -fstack-clash-protection)
    string(MAKE_C_IDENTIFIER "GATELARK_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
        target_compile_options(gatelark_build_flags INTERFACE ${flag})
    endif()
endforeach()
target_link_options(gatelark_build_flags INTERFACE -Wl,-z,relro -Wl,-z,now)
