# The Linux desktop's files: its file store apart (the world's builds take it alone), then the rest,
# with the portable kit's files and defaults it takes (paths from kit/linux/).
set(system_store store_posix.cpp ../store_journal.cpp ../store_import.cpp)
# minizip's file functions (kit/zip_files.h), for --export and --import.
set(system_zip zip_files_stdio.cpp)
set(system_kit desktop_linux.cpp desktop_wayland.cpp font_fontconfig.cpp gbk_iconv.cpp
    language_locale.cpp lock_flock.cpp motion_hints_x11.cpp terminal_posix.cpp
    presenter_wayland_shm.cpp scale_x11.cpp window_wayland.cpp ../desktop/window_icon.cpp ../desktop/png_read.c
    ../desktop/png_write.cpp ../default/frame_settled.cpp ../default/moves_come_sparingly.cpp
    ../default/system_high_contrast.cpp
    ../default/wait_event_timeout.cpp)
