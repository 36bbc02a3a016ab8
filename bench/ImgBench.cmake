# Peers: libpng and libspng decode the same PNG bytes; the reference QOI header is compiled into the program.
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
target_link_libraries(ImgBench PRIVATE PNG::PNG PkgConfig::SPNG)
