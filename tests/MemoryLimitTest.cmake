# The hostile PNG files are made with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(MemoryLimitTest PRIVATE ZLIB::ZLIB)
