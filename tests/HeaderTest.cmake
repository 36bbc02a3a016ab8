# The header test compiles each installed header with the compiler of this build.
target_compile_definitions(HeaderTest PRIVATE ULM_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
