# The Debian package: `cpack -G DEB` in a release build directory makes
# velmora_<version>_<arch>.deb with what `cmake --install` puts under /usr.
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "minesweeper on a map without edges")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Velmora is a minesweeper on a map that goes on in every direction. The\n"
       "ground is cut into blocks of 9 by 9 cells, each laid out the first time\n"
       "it comes near and kept from then on. There is no winning or losing, only\n"
       "a score, and every move is saved at once.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora developers <velmora@users.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages come from dpkg-shlibdeps; the status bar's Chinese labels need a font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
# SDL draws the title bar of a Wayland window through libdecor, whose drawing comes as a plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")

include(CPack)
