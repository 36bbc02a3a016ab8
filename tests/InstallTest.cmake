# The install test consumes builds that the test command makes beside this one; empty skips those cases.
set(ULM_TEST_STATIC_BUILD "" CACHE PATH "A static build of the framework (ULM_SHARED=OFF) for the install test")
set(ULM_TEST_DEB_DIR "" CACHE PATH "A folder with the Debian packages (cpack -G DEB) for the install test")
target_compile_definitions(InstallTest PRIVATE ULM_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
                                               ULM_TEST_STATIC_BUILD="${ULM_TEST_STATIC_BUILD}"
                                               ULM_TEST_DEB_DIR="${ULM_TEST_DEB_DIR}")
# With libdecor the packages depend on it too.
if(ULM_LIBDECOR)
    target_compile_definitions(InstallTest PRIVATE ULM_TEST_LIBDECOR=1)
endif()
# The Ulm::assimp cases and the tool's package need what this build made.
if(TARGET Ulm::assimp)
    target_compile_definitions(InstallTest PRIVATE ULM_TEST_ASSIMP=1)
endif()
if(ULM_TOOLS)
    target_compile_definitions(InstallTest PRIVATE ULM_TEST_TOOLS=1)
endif()
