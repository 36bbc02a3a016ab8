# Ulm::assimp: model import through Assimp, a library of its own so that the framework never needs Assimp.
# On when Debian's libassimp-dev is found; -DULM_ASSIMP=OFF leaves it out, ON without Assimp is an error.
find_package(assimp CONFIG QUIET)
option(ULM_ASSIMP "Build Ulm::assimp, model import through Assimp (libassimp-dev)" ${assimp_FOUND})
if(ULM_ASSIMP)
    find_package(assimp CONFIG REQUIRED)
    if(ULM_SHARED)
        add_library(ulm_assimp SHARED src/io/model/AssimpImport.cpp)
        set_target_properties(ulm_assimp PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    else()
        add_library(ulm_assimp STATIC src/io/model/AssimpImport.cpp)
        set_target_properties(ulm_assimp PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    add_library(Ulm::assimp ALIAS ulm_assimp)
    set_target_properties(ulm_assimp PROPERTIES EXPORT_NAME assimp)
    target_link_libraries(ulm_assimp PUBLIC ulm PRIVATE assimp::assimp)
    target_compile_options(ulm_assimp PRIVATE -Wall -Wextra)
    message(STATUS "ULM_ASSIMP: ON, Ulm::assimp is built with Assimp ${assimp_VERSION}")
else()
    message(STATUS "ULM_ASSIMP: OFF, no Ulm::assimp (install libassimp-dev to build it)")
endif()
# Packages of its own (libulm-assimp1, libulm-assimp-dev), UlmAssimpTargets.cmake and ulm-assimp.pc: only
# the programs that link Ulm::assimp need Assimp, a static one through find_package(assimp CONFIG).
ulm_add_optional_library(assimp TARGET ulm_assimp HEADERS include/ulm/io/mdl/AssimpImport.h
                         SUMMARY "model import through Assimp" PACKAGE assimp CONFIG PKG_CONFIG assimp)
