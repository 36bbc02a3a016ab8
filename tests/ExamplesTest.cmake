# The examples test runs the example programs (examples/<name> builds example_<name>), when they are built.
foreach(name hello imginfo json-query threads)
    if(TARGET example_${name})
        string(TOUPPER ${name} macro)
        string(REPLACE "-" "_" macro ${macro})
        add_dependencies(ExamplesTest example_${name})
        target_compile_definitions(ExamplesTest PRIVATE ULM_EXAMPLE_${macro}="$<TARGET_FILE:example_${name}>")
    endif()
endforeach()
