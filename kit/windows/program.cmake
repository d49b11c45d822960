# program.cmake: velmora.exe (game/CMakeLists.txt includes this).
# A windows program: started from Explorer it opens no console. Its stderr still reaches a file or
# pipe the starter gives it (velmora.exe 2>log.txt, or a test under Wine).
target_link_options(velmora PRIVATE -mwindows)
# Its resources: the manifest (per-monitor DPI awareness, v2, as SDL's hint does once it runs), the
# game's icon and the version information.
enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/resources.cmake)
# The zip holds the exe at its top (package-windows.cmake).
install(TARGETS velmora RUNTIME DESTINATION .)
