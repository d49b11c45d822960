# kit.cmake: what Windows' kit takes beyond its files (kit/CMakeLists.txt includes this): what the
# desktops share (libpng, the window's icon). The exe's own resources are its program.cmake's.
include(${velmora_kit_dir}/desktop/desktop.cmake)
