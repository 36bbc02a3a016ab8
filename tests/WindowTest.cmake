# The window tests run the test application itself against real compositors.
add_dependencies(WindowTest Test)
target_compile_definitions(WindowTest PRIVATE ULM_TEST_MAIN_APP="$<TARGET_FILE:Test>")
# The example is run too, when it is built.
if(ULM_EXAMPLES)
    add_dependencies(WindowTest example_window)
    target_compile_definitions(WindowTest PRIVATE ULM_EXAMPLE_WINDOW="$<TARGET_FILE:example_window>")
endif()
