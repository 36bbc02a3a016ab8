# Debian packages, made by `cpack -G DEB` in a shared build configured with -DCMAKE_INSTALL_PREFIX=/usr (so
# the library lands in the multiarch folder), in Debian's usual split by install component:
#   runtime     -> libulm<major>: the shared library with its soname
#   development -> libulm-dev: headers, the .so link, the static entry library, CMake and pkg-config files
#   tools       -> ulm-tools: programs, once an area installs some with COMPONENT tools
# dpkg-shlibdeps gives the runtime package its dependencies from the libraries it links; the development
# package depends on the Debian package of every module in the .pc files' Requires.private.
set(CPACK_PACKAGE_NAME ulm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Ulmarin Suite authors")
set(CPACK_PACKAGE_CONTACT "the Ulmarin Suite authors")
# The first line of each description is the package's summary.
set(ulm_about "A C++20 framework for 64-bit x86 Linux: strings, containers, a log of error values, threads, \
files, audio, images, models, JSON and a Wayland window.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
list(REMOVE_ITEM CPACK_COMPONENTS_ALL Unspecified)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Ulmarin Suite authors")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libulm${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Ulmarin Suite application framework (shared library)\n${ulm_about}")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libulm-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Ulmarin Suite application framework (development files)\n${ulm_about} \
Headers, the process entry library, and the CMake and pkg-config files.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ulm-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "Ulmarin Suite application framework (tools)\n${ulm_about}")
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
# dpkg-shlibdeps cannot see the runtime package's libraries, which the programs link; the exact dependency
# on that package brings everything they need (CLI11 is headers only).
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS OFF)

# The Debian package that owns each pkg-config module; found on the building machine, so a new
# dependency needs no second list.
set(dev_depends "")
find_program(ULM_DPKG_QUERY dpkg-query)
find_package(PkgConfig QUIET)
if(ULM_DPKG_QUERY AND PKG_CONFIG_FOUND)
    get_property(modules GLOBAL PROPERTY ULM_PC_REQUIRES_PRIVATE)
    list(REMOVE_DUPLICATES modules)
    foreach(module IN LISTS modules)
        execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=pcfiledir ${module}
                        OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        if(failed OR NOT dir)
            continue()
        endif()
        file(REAL_PATH ${dir}/${module}.pc pc)
        execute_process(COMMAND ${ULM_DPKG_QUERY} -S ${pc} OUTPUT_VARIABLE owner
                        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed)
            # "zlib1g-dev:amd64: /usr/lib/x86_64-linux-gnu/pkgconfig/zlib.pc"
            string(REGEX REPLACE "[:,].*" "" owner "${owner}")
            list(APPEND dev_depends ${owner})
        endif()
    endforeach()
endif()
list(JOIN dev_depends ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)

include(CPack)
