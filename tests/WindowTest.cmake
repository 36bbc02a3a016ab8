# The window tests run the test application itself against real compositors.
add_dependencies(WindowTest Test)
target_compile_definitions(WindowTest PRIVATE ULM_TEST_MAIN_APP="$<TARGET_FILE:Test>")
# Which title bars weston shows depends on whether the library draws its own.
if(ULM_LIBDECOR)
    target_compile_definitions(WindowTest PRIVATE ULM_TEST_LIBDECOR=1)
endif()
# The title bars' text needs the font cache: built once before the window tests, so that a fresh machine does
# not spend seconds on it inside the first test that shows one.
find_program(ULM_FC_CACHE fc-cache)
if(ULM_FC_CACHE)
    add_test(NAME WindowTest.FontCache COMMAND ${ULM_FC_CACHE})
    set_tests_properties(WindowTest.FontCache PROPERTIES FIXTURES_SETUP WindowFontCache LABELS WindowTest)
    set(ULM_TEST_PROPERTIES FIXTURES_REQUIRED WindowFontCache)
endif()
# The example is run too, when it is built.
if(ULM_EXAMPLES)
    add_dependencies(WindowTest example_window)
    target_compile_definitions(WindowTest PRIVATE ULM_EXAMPLE_WINDOW="$<TARGET_FILE:example_window>")
endif()
# The virtual pointer the input tests move, with client glue generated from the description in tests/data.
set(ULM_VIRTUAL_POINTER_XML ${PROJECT_SOURCE_DIR}/tests/data/window/virtual-pointer.xml)
set(ULM_VIRTUAL_POINTER_GEN ${CMAKE_CURRENT_BINARY_DIR}/virtual-pointer)
file(MAKE_DIRECTORY ${ULM_VIRTUAL_POINTER_GEN})
add_custom_command(OUTPUT ${ULM_VIRTUAL_POINTER_GEN}/virtual-pointer-client.h
                   COMMAND ${ULM_WAYLAND_SCANNER} client-header ${ULM_VIRTUAL_POINTER_XML}
                           ${ULM_VIRTUAL_POINTER_GEN}/virtual-pointer-client.h
                   DEPENDS ${ULM_VIRTUAL_POINTER_XML} VERBATIM)
add_custom_command(OUTPUT ${ULM_VIRTUAL_POINTER_GEN}/virtual-pointer.c
                   COMMAND ${ULM_WAYLAND_SCANNER} private-code ${ULM_VIRTUAL_POINTER_XML}
                           ${ULM_VIRTUAL_POINTER_GEN}/virtual-pointer.c
                   DEPENDS ${ULM_VIRTUAL_POINTER_XML} VERBATIM)
target_sources(WindowTest PRIVATE ${ULM_VIRTUAL_POINTER_GEN}/virtual-pointer-client.h
                                  ${ULM_VIRTUAL_POINTER_GEN}/virtual-pointer.c)
target_include_directories(WindowTest PRIVATE ${ULM_VIRTUAL_POINTER_GEN} ${ULM_WAYLAND_INCLUDE_DIRS})
target_link_libraries(WindowTest PRIVATE ${ULM_WAYLAND_LINK_LIBRARIES})
