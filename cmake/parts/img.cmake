# PNG image data is inflated with zlib, and first with libdeflate where it is found: libdeflate inflates a
# whole image in one call; any stream it does not take goes through zlib again.
find_package(ZLIB REQUIRED)
target_link_libraries(ulm PRIVATE ZLIB::ZLIB)
ulm_add_dependency(PACKAGE ZLIB PKG_CONFIG zlib)

find_package(PkgConfig REQUIRED)
pkg_check_modules(ULM_LIBDEFLATE_PC QUIET libdeflate)
set(ULM_LIBDEFLATE_DEFAULT OFF)
if(ULM_LIBDEFLATE_PC_FOUND)
    set(ULM_LIBDEFLATE_DEFAULT ON)
endif()
option(ULM_LIBDEFLATE "Inflate PNG image data with libdeflate (Debian package libdeflate-dev)" ${ULM_LIBDEFLATE_DEFAULT})
if(ULM_LIBDEFLATE AND NOT ULM_LIBDEFLATE_PC_FOUND)
    message(FATAL_ERROR "ULM_LIBDEFLATE is ON but libdeflate was not found (Debian package libdeflate-dev)")
endif()
if(ULM_LIBDEFLATE)
    target_compile_definitions(ulm PRIVATE ULM_HAVE_LIBDEFLATE=1)
    target_include_directories(ulm SYSTEM PRIVATE ${ULM_LIBDEFLATE_PC_INCLUDE_DIRS})
    # By full path rather than an imported target: Debian's libdeflate has no CMake package to find again,
    # and an installed static library stays usable without one.
    target_link_libraries(ulm PRIVATE ${ULM_LIBDEFLATE_PC_LINK_LIBRARIES})
    ulm_add_dependency(PKG_CONFIG libdeflate)
    message(STATUS "PNG inflate through libdeflate: yes (${ULM_LIBDEFLATE_PC_VERSION}), zlib for what it refuses")
else()
    message(STATUS "PNG inflate through libdeflate: no, zlib only")
endif()
