# velmora.exe's resources (velmora.rc.in): the manifest, the version of the project, and the icon,
# velmora.ico, drawn from data/velmora.svg at build time at every size Windows asks for (16 px in
# lists and title bars up to 256 px in Explorer's large views), so it never differs from the SVG.
# The installer (data/velmora.wxs) takes the same .ico for the Start menu and installed apps.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(resources ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(VELMORA_ICO ${resources}/velmora.ico)
set(VELMORA_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/velmora.exe.manifest)
set(svg ${PROJECT_SOURCE_DIR}/data/velmora.svg)
set(small_pngs)
foreach(size 16 20 24 32 40 48 64 128)
  list(APPEND small_pngs ${resources}/velmora-${size}.png)
endforeach()
set(large_png ${resources}/velmora-256.png)
set(draw_pngs)
foreach(png ${small_pngs} ${large_png})
  string(REGEX REPLACE ".*-([0-9]+)\\.png$" "\\1" size ${png})
  list(APPEND draw_pngs COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
       ${svg})
endforeach()
# The small sizes as bitmaps, which every Windows reads; 256 px as PNG inside the .ico (Vista and
# later), a few kilobytes instead of a 256 KB bitmap.
add_custom_command(OUTPUT ${VELMORA_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${resources}
  ${draw_pngs}
  COMMAND ${ICOTOOL} --create --output ${VELMORA_ICO} ${small_pngs} --raw=${large_png}
  DEPENDS ${svg} VERBATIM)
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmora.rc.in ${resources}/velmora.rc @ONLY)
target_sources(velmora PRIVATE ${resources}/velmora.rc)
set_property(SOURCE ${resources}/velmora.rc APPEND PROPERTY OBJECT_DEPENDS ${VELMORA_MANIFEST}
             ${VELMORA_ICO})
