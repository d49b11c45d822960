# Windows' files: its file store apart (the world's builds take it alone), then the rest.
set(system_store store_win32.cpp utf16_win32.cpp ../store_journal.cpp)
set(system_kit desktop_win32.cpp font_win32.cpp gbk_codepage936.cpp lock_win32.cpp
    ../window_icon.cpp ../png_read.c)
