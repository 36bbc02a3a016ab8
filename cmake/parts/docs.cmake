# The API reference: `cmake --build <build> --target docs` runs Doxygen (Debian's doxygen, needed only for
# this) over the public headers into <build>/docs/html, then checks that every public class has a brief
# description. ULM_DOCS_WERROR (the test command sets it) fails the target on any Doxygen warning.
option(ULM_DOCS_WERROR "Fail the docs target on any Doxygen warning" OFF)
find_package(Doxygen QUIET)
find_package(Python3 QUIET COMPONENTS Interpreter)
if(DOXYGEN_FOUND AND Python3_Interpreter_FOUND)
    if(ULM_DOCS_WERROR)
        set(ULM_DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
    else()
        set(ULM_DOXYGEN_WARN_AS_ERROR NO)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/docs/Doxyfile @ONLY)
    add_custom_target(docs
                      COMMAND ${CMAKE_COMMAND} -E rm -rf html xml
                      COMMAND Doxygen::doxygen Doxyfile
                      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check-briefs.py xml
                      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/docs
                      COMMENT "API reference in ${PROJECT_BINARY_DIR}/docs/html"
                      VERBATIM)
else()
    add_custom_target(docs
                      COMMAND ${CMAKE_COMMAND} -E echo "The docs target needs doxygen and python3 (Debian packages)."
                      COMMAND ${CMAKE_COMMAND} -E false
                      VERBATIM)
endif()
