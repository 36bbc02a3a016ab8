# PNG image data is inflated with zlib, and first with libdeflate where it is found: libdeflate inflates a
# whole image in one call; any stream it does not take goes through zlib again.
find_package(ZLIB REQUIRED)
target_link_libraries(ulm PRIVATE ZLIB::ZLIB)
ulm_add_dependency(PACKAGE ZLIB PKG_CONFIG zlib)

ulm_optional_pkg_config(ULM_LIBDEFLATE libdeflate libdeflate-dev "PNG inflate through libdeflate"
                        YES ", zlib for what it refuses" NO ", zlib only")
