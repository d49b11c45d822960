# The kit's sources, with paths from the project's root folder: the game's build takes them, and so
# do the builds of the fuzzers and the fault driver, which need the file store alone. Each system
# is a folder of kit/ (kit/system.h lists what it provides) with a files.cmake that lists its files
# (its file store apart, and the defaults of kit/default/ for the optional hooks it has none of),
# and where it needs them a kit.cmake (the libraries and generated code of its kit, which
# kit/CMakeLists.txt takes) and a program.cmake (how game/CMakeLists.txt links and installs the
# program). Adding a system is that folder and its line below; outside kit/, the root
# CMakeLists.txt's lookup of SDL and cmake/'s packages differ by system too.
set(velmora_kit_dir ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  set(velmora_system windows)
elseif(EMSCRIPTEN)
  set(velmora_system web)
else()
  set(velmora_system linux)
endif()
include(${velmora_kit_dir}/${velmora_system}/files.cmake)
# The portable kit, the same on every system.
set(portable_kit events.cpp image.cpp image_fast.cpp recording.cpp scaling.cpp text.cpp window.cpp)
# What every system takes beside its own folder: the SDL window (the desktops' and the browser's
# canvas, through SDL's emscripten driver) and the headless window system of replays.
set(shared_kit desktop/message_box.cpp desktop/presenters_sdl.cpp desktop/screen.cpp
    desktop/window_sdl.cpp headless/window_headless.cpp)

list(TRANSFORM system_store PREPEND ${velmora_kit_dir}/${velmora_system}/)
set(velmora_store_sources ${velmora_kit_dir}/world_files.cpp ${system_store})
list(TRANSFORM system_zip PREPEND ${velmora_kit_dir}/${velmora_system}/)
set(velmora_zip_sources ${system_zip})
list(TRANSFORM system_kit PREPEND ${velmora_kit_dir}/${velmora_system}/)
list(TRANSFORM portable_kit PREPEND ${velmora_kit_dir}/)
list(TRANSFORM shared_kit PREPEND ${velmora_kit_dir}/)
set(velmora_kit_sources ${portable_kit} ${shared_kit} ${system_kit})
# Whatever compiles the store or includes kit/system_files.h takes this folder too: its
# folder_system.h.
set(velmora_system_include ${velmora_kit_dir}/${velmora_system})
