# Debian packages, made by `cpack -G DEB` in a shared build configured with -DCMAKE_INSTALL_PREFIX=/usr (so
# the library lands in the multiarch folder), in Debian's usual split by install component:
#   runtime     -> libulm<major>: the shared library with its soname
#   development -> libulm-dev: headers, the .so link, the static entry library, CMake and pkg-config files
#   tools       -> ulm-tools: programs, once an area installs some with COMPONENT tools
# and for each optional library <name> (ulm_add_optional_library):
#   <name>_runtime     -> libulm-<name><major>: its shared library, beside libulm<major>
#   <name>_development -> libulm-<name>-dev: its headers, .so link, CMake and pkg-config files
# dpkg-shlibdeps gives the packages with binaries their dependencies from the libraries they link; each
# development package depends on the Debian package of every module in its .pc file's Requires.private.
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
# Our own libraries are in no installed package: dpkg-shlibdeps finds them in the build and leaves them
# out, and the exact dependencies between the components below name their packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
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
# The programs also depend on the packages of the optional libraries they link (ULM_TOOLS_DEPENDS).
get_property(tools_depends GLOBAL PROPERTY ULM_TOOLS_DEPENDS)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime ${tools_depends})

# The Debian packages that own the pkg-config modules given after `out`, joined for a Depends field; found
# on the building machine, so a new dependency needs no second list.
find_program(ULM_DPKG_QUERY dpkg-query)
find_package(PkgConfig QUIET)
function(ulm_module_owners out)
    set(owners "")
    if(ULM_DPKG_QUERY AND PKG_CONFIG_FOUND)
        set(modules ${ARGN})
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
                list(APPEND owners ${owner})
            endif()
        endforeach()
    endif()
    list(REMOVE_DUPLICATES owners)
    list(JOIN owners ", " owners)
    set(${out} "${owners}" PARENT_SCOPE)
endfunction()
get_property(modules GLOBAL PROPERTY ULM_PC_REQUIRES_PRIVATE)
ulm_module_owners(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${modules})

get_property(optional_libraries GLOBAL PROPERTY ULM_OPTIONAL_LIBRARIES)
foreach(name IN LISTS optional_libraries)
    string(TOUPPER ${name} NAME)
    get_property(summary GLOBAL PROPERTY ULM_OPTIONAL_SUMMARY_${name})
    get_property(modules GLOBAL PROPERTY ULM_OPTIONAL_PKG_CONFIG_${name})
    set(CPACK_DEBIAN_${NAME}_RUNTIME_PACKAGE_NAME libulm-${name}${PROJECT_VERSION_MAJOR})
    set(CPACK_DEBIAN_${NAME}_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_${NAME}_RUNTIME_DESCRIPTION "Ulmarin Suite application framework (${summary})\n${ulm_about} \
The shared library of Ulm::${name}.")
    set(CPACK_COMPONENT_${NAME}_RUNTIME_DEPENDS runtime)
    set(CPACK_DEBIAN_${NAME}_DEVELOPMENT_PACKAGE_NAME libulm-${name}-dev)
    set(CPACK_DEBIAN_${NAME}_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_${NAME}_DEVELOPMENT_DESCRIPTION "Ulmarin Suite application framework (${summary}, \
development files)\n${ulm_about} Headers, the library link, and the CMake and pkg-config files of Ulm::${name}.")
    set(CPACK_COMPONENT_${NAME}_DEVELOPMENT_DEPENDS ${name}_runtime development)
    ulm_module_owners(CPACK_DEBIAN_${NAME}_DEVELOPMENT_PACKAGE_DEPENDS ${modules})
endforeach()

include(CPack)
