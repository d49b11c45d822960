# The kit's sources by system, with paths from the project's root folder: the game's build takes
# them, and so do the builds of the fuzzers and the fault driver, which need the file store alone.
# A new system is one more folder and one more pair of lines here.
set(velmora_kit_dir ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  set(system_store windows/store_win32.cpp windows/utf16_win32.cpp)
  set(system_kit windows/desktop_win32.cpp windows/font_win32.cpp windows/gbk_codepage936.cpp
      windows/lock_win32.cpp)
else()
  set(system_store linux/store_posix.cpp)
  set(system_kit linux/desktop_linux.cpp linux/desktop_wayland.cpp linux/font_fontconfig.cpp
      linux/frames_wayland_shm.cpp linux/gbk_iconv.cpp linux/lock_flock.cpp linux/scale_x11.cpp)
endif()
set(portable_kit events.cpp image.cpp message_box.cpp recording.cpp scaling.cpp screen.cpp
    text.cpp window.cpp window_sdl.cpp null/window_null.cpp null/stb_image_write.c)

list(TRANSFORM system_store PREPEND ${velmora_kit_dir}/)
set(velmora_store_sources ${velmora_kit_dir}/file_watch.cpp ${system_store})
list(TRANSFORM system_kit PREPEND ${velmora_kit_dir}/)
list(TRANSFORM portable_kit PREPEND ${velmora_kit_dir}/)
set(velmora_kit_sources ${portable_kit} ${system_kit})
