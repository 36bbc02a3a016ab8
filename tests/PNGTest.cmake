# The tests write their own PNG files, with chosen filters and chunking, through zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(PNGTest PRIVATE ZLIB::ZLIB)
# The unfilter kernels are checked against their generic reference through the decoder's private header.
target_include_directories(PNGTest PRIVATE ${PROJECT_SOURCE_DIR}/src)
