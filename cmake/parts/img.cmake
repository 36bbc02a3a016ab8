# PNG image data is inflated with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(ulm PRIVATE ZLIB::ZLIB)
set_property(GLOBAL APPEND PROPERTY ULM_PC_REQUIRES_PRIVATE zlib)
