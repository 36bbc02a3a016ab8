# The library's private headers (src/support) are tested where they stand.
target_include_directories(SupportTest PRIVATE ${PROJECT_SOURCE_DIR}/src)
