# desktop.cmake: what the two desktops' kits take beyond their files (their kit.cmake includes
# this): libpng, minizip, the window's icon.
# The desktops write PNG files (the map, a replay's last frame) a row at a time through libpng
# and its zlib (kit/desktop/png_write.cpp): Debian's libpng-dev on Linux, built by
# scripts/build-windows for Windows.
find_package(PNG REQUIRED)
target_link_libraries(velmora_kit PRIVATE PNG::PNG)

# minizip's file functions for --export and --import (the page zips in its own script).
target_sources(velmora_kit PRIVATE ${velmora_zip_sources})
target_link_libraries(velmora_kit PUBLIC velmora_zip)

# The window's icon (kit/desktop/window_icon.cpp): the game's SVG drawn as a 64 x 64 PNG at build
# time and built into the program as an array, so that every window shows the same picture as the
# desktop's icons.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${PROJECT_SOURCE_DIR}/data/velmora.svg)
set(icon_png ${CMAKE_CURRENT_BINARY_DIR}/window_icon.png)
set(icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/window_icon_png.cpp)
add_custom_command(OUTPUT ${icon_cpp}
  COMMAND ${RSVG_CONVERT} --width 64 --height 64 --output ${icon_png} ${icon_svg}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${icon_png} -DOUTPUT=${icon_cpp} -DNAME=window_icon_png
          -P ${PROJECT_SOURCE_DIR}/cmake/embed-file.cmake
  DEPENDS ${icon_svg} ${PROJECT_SOURCE_DIR}/cmake/embed-file.cmake VERBATIM)
target_sources(velmora_kit PRIVATE ${icon_cpp})
