# The window tests run the test application itself against real compositors.
add_dependencies(WindowTest Test)
target_compile_definitions(WindowTest PRIVATE ULM_TEST_MAIN_APP="$<TARGET_FILE:Test>")
