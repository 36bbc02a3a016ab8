# The Wayland window: libwayland-client with its cursor themes, xkbcommon for the keyboard, libdecor (optional)
# for title bars where the compositor draws none, and the xdg-shell, xdg-decoration and pointer-constraints
# client glue generated at build time from the installed
# protocol descriptions (nothing generated is kept in the tree). The glue is private to the library: it goes
# to a directory of its own, which no public header includes and nothing installs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ULM_WAYLAND REQUIRED wayland-client wayland-cursor xkbcommon)
pkg_get_variable(ULM_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
if(NOT ULM_WAYLAND_PROTOCOLS)
    message(FATAL_ERROR "wayland-protocols not found (Debian package wayland-protocols)")
endif()
pkg_get_variable(ULM_WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT ULM_WAYLAND_SCANNER)
    find_program(ULM_WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()

set(ULM_WAYLAND_GEN ${PROJECT_BINARY_DIR}/wayland-glue)
file(MAKE_DIRECTORY ${ULM_WAYLAND_GEN})

# ulm_wayland_glue(<protocol xml> <header name> <code name>)
function(ulm_wayland_glue xml header code)
    set(xml ${ULM_WAYLAND_PROTOCOLS}/${xml})
    add_custom_command(OUTPUT ${ULM_WAYLAND_GEN}/${header}
                       COMMAND ${ULM_WAYLAND_SCANNER} client-header ${xml} ${ULM_WAYLAND_GEN}/${header}
                       DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${ULM_WAYLAND_GEN}/${code}
                       COMMAND ${ULM_WAYLAND_SCANNER} private-code ${xml} ${ULM_WAYLAND_GEN}/${code}
                       DEPENDS ${xml} VERBATIM)
    target_sources(ulm PRIVATE ${ULM_WAYLAND_GEN}/${header} ${ULM_WAYLAND_GEN}/${code})
endfunction()

ulm_wayland_glue(stable/xdg-shell/xdg-shell.xml xdg-shell-client-protocol.h xdg-shell-protocol.c)
ulm_wayland_glue(unstable/xdg-decoration/xdg-decoration-unstable-v1.xml xdg-decoration.h xdg-decoration.c)
ulm_wayland_glue(unstable/pointer-constraints/pointer-constraints-unstable-v1.xml pointer-constraints.h
                 pointer-constraints.c)

target_include_directories(ulm PRIVATE ${ULM_WAYLAND_GEN} ${ULM_WAYLAND_INCLUDE_DIRS})
# By full path rather than an imported target, so an installed static library stays usable.
target_link_libraries(ulm PRIVATE ${ULM_WAYLAND_LINK_LIBRARIES})
ulm_add_dependency(PKG_CONFIG wayland-client wayland-cursor xkbcommon)

# libdecor draws title bars on compositors without server-side decorations (weston, GNOME). Without it the
# window is made as before: server-side decorations where offered, none elsewhere.
ulm_optional_pkg_config(ULM_LIBDECOR libdecor-0 libdecor-0-dev "Window decorations through libdecor"
                        NO " (server-side decorations only)")
