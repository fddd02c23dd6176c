# Debian's hardening flags, as dpkg-buildflags gives them with
# hardening=+all, for every target: the program reads bytes from proxies and
# files it cannot trust. Control-flow and stack-clash protection come on top
# where the compiler knows them for the target. The sanitizer and fuzz
# builds keep their own flags instead.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(GATELARK_SANITIZE OR GATELARK_FUZZ OR GATELARK_TSAN)
    return()
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Fortified calls need the optimiser; glibc warns without it.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
foreach(flag IN ITEMS -fcf-protection -fstack-clash-protection)
    string(MAKE_C_IDENTIFIER "GATELARK_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
        add_compile_options(${flag})
    endif()
endforeach()
add_link_options(-Wl,-z,relro -Wl,-z,now)
