# The browser's files: its file store apart (the world's builds take it alone), then the rest. The
# store's reads and replacements are the POSIX ones, on emscripten's file system; the browser's
# own part makes each batch of saves durable in IndexedDB.
set(system_store ../linux/store_posix.cpp store_idbfs.cpp)
set(system_kit desktop_web.cpp events_web.cpp font_web.cpp gbk_web.cpp lock_weblocks.cpp)
# The frame's pixel runs (kit/image.cpp) in wasm's 128-bit SIMD, which every browser of recent
# years has, and built for speed, outside the link-time optimisation that builds the rest small.
set_source_files_properties(${velmora_kit_dir}/image.cpp PROPERTIES
                            COMPILE_OPTIONS "-O3;-msimd128;-fno-lto")
