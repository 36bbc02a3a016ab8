# The tool runs as a real program; the tests find it by its build path.
add_dependencies(MediaToolTest ulm-media)
target_compile_definitions(MediaToolTest PRIVATE ULM_MEDIA_TOOL="$<TARGET_FILE:ulm-media>")
if(TARGET Ulm::assimp)
    target_compile_definitions(MediaToolTest PRIVATE ULM_MEDIA_ASSIMP=1)
endif()
