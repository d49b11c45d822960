# The Linux desktop's files: its file store apart (the world's builds take it alone), then the rest.
set(system_store store_posix.cpp ../store_journal.cpp)
set(system_kit desktop_linux.cpp desktop_wayland.cpp font_fontconfig.cpp frames_wayland_shm.cpp
    gbk_iconv.cpp lock_flock.cpp scale_x11.cpp ../window_icon.cpp ../png_read.c)
