# The browser's files: its file store apart (the world's builds take it alone), then the rest. The
# store's reads and replacements are the POSIX ones, on emscripten's file system; the browser's
# own part makes each batch of saves durable in IndexedDB.
set(system_store ../linux/store_posix.cpp store_idbfs.cpp)
set(system_kit desktop_web.cpp events_web.cpp font_web.cpp gbk_web.cpp lock_weblocks.cpp)
