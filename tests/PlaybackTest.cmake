# The playback tests run the example player against their private sound server.
if(ULM_EXAMPLES)
    add_dependencies(PlaybackTest example_play)
    target_compile_definitions(PlaybackTest PRIVATE ULM_EXAMPLE_PLAY="$<TARGET_FILE:example_play>")
endif()
