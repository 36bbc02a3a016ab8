# PNG image data is inflated with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(ulm PRIVATE ZLIB::ZLIB)
ulm_add_dependency(PACKAGE ZLIB PKG_CONFIG zlib)
