# The tests write their own PNG files, with chosen filters and chunking, through zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(PNGTest PRIVATE ZLIB::ZLIB)
