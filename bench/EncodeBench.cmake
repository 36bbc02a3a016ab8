# Peers of the writers: libpng's default PNG writer and libsndfile's WAV writer, both into memory.
find_package(PNG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(EncodeBench PRIVATE PNG::PNG PkgConfig::SNDFILE)
