# The Windows zip: `cpack -G ZIP` in the Windows build directory (scripts/build-windows) makes
# velmora-<version>-win64.zip with one folder of velmora.exe, the Chinese font it falls back to
# when Windows has none, that font's licence, the licences of the libraries in the exe
# (THIRD-PARTY.txt) and a README.txt.
set(VELMORA_WINDOWS_FONT /usr/share/fonts/truetype/wqy/wqy-microhei.ttc
    CACHE FILEPATH "WenQuanYi Micro Hei, shipped beside velmora.exe")
set(VELMORA_WINDOWS_FONT_LICENCE /usr/share/doc/fonts-wqy-microhei/copyright
    CACHE FILEPATH "The licence of the shipped font")

# The font also lies beside the exe in the build tree, so the program shows its text when run
# from there, as from the zip.
configure_file(${VELMORA_WINDOWS_FONT} ${PROJECT_BINARY_DIR}/game/wqy-microhei.ttc COPYONLY)

# Text files for Windows readers end their lines in CR LF.
configure_file(${PROJECT_SOURCE_DIR}/data/README-windows.txt.in ${PROJECT_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE WIN32)
configure_file(${PROJECT_SOURCE_DIR}/data/copyright ${PROJECT_BINARY_DIR}/LICENSE.txt COPYONLY)
configure_file(${VELMORA_WINDOWS_FONT_LICENCE} ${PROJECT_BINARY_DIR}/wqy-microhei-copyright.txt
               NEWLINE_STYLE WIN32)
# The libraries built into velmora.exe (FreeType, SDL2, SDL2_ttf, zlib with minizip, libpng): their
# licences, as their Debian sources state them (scripts/build-windows keeps them with the
# libraries), in one file.
set(library_licences "")
foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
  file(GLOB found ${root}/share/licences/*.txt)
  list(APPEND library_licences ${found})
endforeach()
if(NOT library_licences)
  message(FATAL_ERROR "no licences of the libraries under ${CMAKE_FIND_ROOT_PATH}")
endif()
set(third_party "The libraries built into velmora.exe, each with its licence.\n")
foreach(licence IN LISTS library_licences)
  get_filename_component(library ${licence} NAME_WLE)
  file(READ ${licence} text)
  string(APPEND third_party "\n==== ${library} ====\n\n${text}")
endforeach()
string(REPLACE "\n" "\r\n" third_party "${third_party}")
file(WRITE ${PROJECT_BINARY_DIR}/THIRD-PARTY.txt "${third_party}")
install(FILES ${VELMORA_WINDOWS_FONT} ${PROJECT_BINARY_DIR}/wqy-microhei-copyright.txt
              ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
              ${PROJECT_BINARY_DIR}/THIRD-PARTY.txt
        DESTINATION .)

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_FILE_NAME velmora-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
