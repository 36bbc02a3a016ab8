# The written files are read back by libpng, the reference decoder, and compared with its default writer.
find_package(PNG REQUIRED)
target_link_libraries(PNGEncodeTest PRIVATE PNG::PNG)
