# The playback tests run the example player against their private sound server.
if(ULM_EXAMPLES)
    add_dependencies(PlaybackTest example_play)
    target_compile_definitions(PlaybackTest PRIVATE ULM_EXAMPLE_PLAY="$<TARGET_FILE:example_play>")
endif()
# A sound server that is starved of the processor skips cycles, and a recording then misses what was
# played: the playback cases run alone, never beside the rest of the suite.
list(APPEND ULM_TEST_PROPERTIES RUN_SERIAL TRUE)
