# The header test compiles each installed header with the compiler of this build.
target_compile_definitions(HeaderTest PRIVATE ULM_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
# The headers of optional libraries that this build left out are not installed.
get_property(left_out GLOBAL PROPERTY ULM_HEADERS_LEFT_OUT)
list(TRANSFORM left_out REPLACE "^include/" "")
list(JOIN left_out "," left_out)
target_compile_definitions(HeaderTest PRIVATE ULM_HEADERS_LEFT_OUT="${left_out}")
