# Windows' files: its file store apart (the world's builds take it alone), then the rest, with the
# portable kit's files and defaults it takes (paths from kit/windows/).
set(system_store store_win32.cpp utf16_win32.cpp ../store_journal.cpp ../store_import.cpp)
# minizip's file functions (kit/zip_files.h), for --export and --import.
set(system_zip zip_files_win32.cpp)
set(system_kit contrast_win32.cpp desktop_win32.cpp font_win32.cpp gbk_codepage936.cpp language_win32.cpp
    lock_win32.cpp terminal_win32.cpp
    ../desktop/window_icon.cpp ../desktop/png_read.c ../desktop/png_write.cpp ../default/create_window.cpp
    ../default/leave_out_unused_start.cpp ../default/motion_hints.cpp
    ../default/moves_come_sparingly.cpp ../default/open_system_presenter.cpp
    ../default/frame_settled.cpp ../default/wait_event_timeout.cpp)
