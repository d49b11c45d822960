# kit.cmake: what the Linux desktop's kit links and makes beyond its files (kit/CMakeLists.txt
# includes this): what the desktops share (libpng, the window's icon), and X11's and Wayland's
# libraries and protocols.
include(${velmora_kit_dir}/desktop/desktop.cmake)

# X11 and Wayland are asked directly for what SDL does not tell or do: the desktop's scale,
# pointer moves as hints (XInput2's raw moves set aside), whether a Wayland window gets a title
# bar, and frames in Wayland's shared memory.
find_package(X11 REQUIRED)
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
target_link_libraries(velmora_kit PRIVATE X11::X11 X11::Xi PkgConfig::WAYLAND ${CMAKE_DL_LIBS})

# The Wayland protocols the kit speaks beyond SDL's: a buffer of a fractional scale shown through
# a viewport. wayland-scanner writes their client code from the protocols' XML.
pkg_get_variable(WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_PROTOCOLS OR NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-protocols and wayland-scanner are needed (scripts/install-deps)")
endif()
set(protocols_dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
file(MAKE_DIRECTORY ${protocols_dir})
foreach(protocol stable/viewporter/viewporter staging/fractional-scale/fractional-scale-v1)
  get_filename_component(name ${protocol} NAME)
  set(xml ${WAYLAND_PROTOCOLS}/${protocol}.xml)
  add_custom_command(
    OUTPUT ${protocols_dir}/${name}-client.h ${protocols_dir}/${name}.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${protocols_dir}/${name}-client.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${protocols_dir}/${name}.c
    DEPENDS ${xml} VERBATIM)
  target_sources(velmora_kit PRIVATE ${protocols_dir}/${name}-client.h ${protocols_dir}/${name}.c)
  # Generated code is kept out of the project's warnings.
  set_source_files_properties(${protocols_dir}/${name}.c PROPERTIES COMPILE_OPTIONS "-w")
endforeach()
target_include_directories(velmora_kit SYSTEM PRIVATE ${protocols_dir})

