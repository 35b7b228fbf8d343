# The Debian package, built by CPack from an installed tree (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelkwatch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZELKWATCH_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch of Samba shares, TCP connections and traffic")
# CPack puts the summary first and indents the lines below; an empty line separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A tray program with a Japanese user interface that shows, at a fixed
interval, who uses this PC's Samba shares and which files they hold open,
which program owns each TCP connection, and the traffic of one network
interface. An allow list and a deny list of computers cut offenders off
automatically; every session is logged.

The same watch runs without windows as the system service zelkwatch.service.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELKWATCH_MAINTAINER}")
# Libraries from the binaries; then what the program runs: smbstatus and smbclient, and
# Qt's own translations for its dialogs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "samba-common-bin, smbclient, adduser, qt6-translations-l10n, libbpf1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "samba, fonts-noto-cjk, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/dist/debian/postinst
    ${CMAKE_SOURCE_DIR}/dist/debian/prerm
    ${CMAKE_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
