# The kit's sources, with paths from the project's root folder: the game's build takes them, and so
# do the builds of the fuzzers and the fault driver, which need the file store alone. Each system
# is a folder of kit/ with a files.cmake that lists its files (and the defaults of kit/default/ for
# the optional hooks it has none of); adding one is that folder and one line below. The null
# platform (kit/null/) is part of every system.
set(velmora_kit_dir ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  set(velmora_system windows)
elseif(EMSCRIPTEN)
  set(velmora_system web)
else()
  set(velmora_system linux)
endif()
include(${velmora_kit_dir}/${velmora_system}/files.cmake)
set(portable_kit events.cpp image.cpp desktop/message_box.cpp desktop/presenters_sdl.cpp recording.cpp scaling.cpp
    desktop/screen.cpp text.cpp window.cpp desktop/window_sdl.cpp headless/window_headless.cpp)

list(TRANSFORM system_store PREPEND ${velmora_kit_dir}/${velmora_system}/)
set(velmora_store_sources ${velmora_kit_dir}/world_files.cpp ${system_store})
list(TRANSFORM system_zip PREPEND ${velmora_kit_dir}/${velmora_system}/)
set(velmora_zip_sources ${system_zip})
list(TRANSFORM system_kit PREPEND ${velmora_kit_dir}/${velmora_system}/)
list(TRANSFORM portable_kit PREPEND ${velmora_kit_dir}/)
set(velmora_kit_sources ${portable_kit} ${system_kit})
# Whatever compiles the store or includes kit/folder.h takes this folder too: its folder_system.h.
set(velmora_system_include ${velmora_kit_dir}/${velmora_system})
