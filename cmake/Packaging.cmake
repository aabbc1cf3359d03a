# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package: exactly what `cmake --install` puts below the prefix, installed under /usr.
# scripts/package builds it from a release build of its own; scripts/package-check installs it on a clean
# Debian 12.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tavro developers")
set(CPACK_PACKAGE_CONTACT "The Tavro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kerberos ticket manager for the desktop")
# One line of the control file per line here; "." is an empty line between paragraphs.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tavro keeps your MIT Kerberos tickets alive all day: a window and a tray\n"
    "icon show how much life the tickets have, warnings come before they expire,\n"
    "and renewable tickets renew themselves. Getting, renewing, importing and\n"
    "destroying tickets, changing the password and editing the Kerberos\n"
    "configuration are one click away.\n"
    ".\n"
    "tavro-conf edits krb5.conf from the terminal, changing only the lines an\n"
    "edit concerns, and tavro-request asks the running Tavro for tickets from\n"
    "scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# No source package.
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dependencies of every program and library in the package, as dpkg-shlibdeps reads them from the files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs load at run time, which no ELF header names and dpkg-shlibdeps therefore cannot see:
# - libkrb5-3: the program binds MIT Kerberos (libkrb5.so.3, its profile calls too) with dlopen;
# - libqt6svg6: Qt's SVG icon engine and image plugin, which draw the program's SVG artwork.
# The X11 platform plugin comes with libqt6gui6, which the programs link; the Wayland one is on its own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libkrb5-3, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "krb5-user")

# Debian keeps its manual pages compressed; `cmake --install` leaves them as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManualPages.cmake)

include(CPack)
