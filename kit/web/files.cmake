# The browser's files: its file store apart (the world's builds take it alone), then the rest, with
# the defaults it takes (paths from kit/web/). The store's files are records of the page's
# IndexedDB database (site/world_store.js).
set(system_store store_indexeddb.cpp)
set(system_kit canvas_web.cpp events_web.cpp font_web.cpp gbk_web.cpp language_web.cpp
    lock_weblocks.cpp ../default/choose_video_driver.cpp ../default/leave_out_unused_start.cpp
    ../default/motion_hints.cpp ../default/open_system_presenter.cpp ../default/set_window_icon.cpp
    ../default/start_png.cpp ../default/finish_import.cpp)
# The frame's pixel runs (kit/image_fast.cpp, and the operations of kit/image.cpp made of them) in
# wasm's 128-bit SIMD, which every browser of recent years has, and built for speed, outside the
# link-time optimisation that builds the rest small.
set_source_files_properties(${velmora_kit_dir}/image.cpp ${velmora_kit_dir}/image_fast.cpp
                            PROPERTIES COMPILE_OPTIONS "-O3;-msimd128;-fno-lto")
