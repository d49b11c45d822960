# How the browser's programs are linked (game/CMakeLists.txt includes this): velmora.js and
# velmora.wasm for the page of site/index.html, which scripts/build-web lays out as the site,
# and the benchmark's frame_timing for its own page (bench/).
function(velmora_web_link target)
  set(velmora_web_dir ${PROJECT_SOURCE_DIR}/kit/web)
  # The page's scripts linked into velmora.js, run with emscripten's runtime.
  set(velmora_site_dir ${PROJECT_SOURCE_DIR}/site)
  target_link_options(${target} PRIVATE
    # The game's frame loop runs as on the desktop; its waits give the page back to the
    # browser. Only the functions that can be on the stack in a wait are made able to pause
    # (rewriting every function for it would double the wasm): those that reach a wait by
    # direct calls are found by the linker; calls through pointers are taken to wait only in
    # the functions of asyncify-add.txt, where the waits sit behind them: the kit's window
    # system and presenters (virtual calls), SDL's framebuffer update (its driver yields
    # there), and main.
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IGNORE_INDIRECT
    -sASYNCIFY_ADD=@${velmora_web_dir}/asyncify-add.txt
    # Small: the page loads every byte of it. Optimised at link time across the game and the
    # libraries; emscripten's small malloc (the game allocates little, and rarely).
    -Oz -flto -sMALLOC=emmalloc
    # The world's files in IndexedDB (world_store.js); the page's script opens them and lays
    # the font into the file system, after the runtime's own script, while the wasm compiles.
    -sFORCE_FILESYSTEM=1 --post-js=${velmora_site_dir}/world_store.js
    --post-js=${velmora_site_dir}/start.js
    # Only the page's own settings of Module are read (its arguments: a recording asked for by
    # the page's address; loading.js's fetch of the wasm, which counts its bytes for the
    # progress bar); the browser's TextDecoder alone.
    -sINCOMING_MODULE_JS_API=arguments,canvas,print,printErr,preRun,postRun,instantiateWasm
    -sTEXTDECODER=2
    -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16777216
    -sEXPORTED_RUNTIME_METHODS=FS -sMINIFY_HTML=0)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${velmora_site_dir}/start.js
               ${velmora_site_dir}/world_store.js ${velmora_web_dir}/asyncify-add.txt)
endfunction()
velmora_web_link(velmora)
# The game's page also reads the board in words (site/access.js): main and the board's text (the
# page's pointer, velmora_pointer, is kept where it is defined).
target_link_options(velmora PRIVATE -sEXPORTED_FUNCTIONS=_main,_velmora_board_state)
