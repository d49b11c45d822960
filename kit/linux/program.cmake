# program.cmake: the Linux desktop's program (game/CMakeLists.txt includes this). The program
# itself; the launcher on PATH and the desktop files are installed from data/.
include(GNUInstallDirs)
install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/velmora)
