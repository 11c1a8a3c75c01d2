# An installed layout a user can live with: the program and the files it reads beside itself in one
# folder under lib/ (it looks for them beside its own executable), a link to it on the PATH, a desktop
# entry, its icon and its AppStream metainfo. `cmake --install build --prefix /usr`, or the Debian
# package that CPack builds.
include(GNUInstallDirs)
# lib/, not the multiarch library folder: this is a program's own folder, not a shared library.
set(BL_PROGRAM_DIR lib/brackenloom)

install(TARGETS brackenloom RUNTIME DESTINATION ${BL_PROGRAM_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/HAND-M.CUR ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${BL_PROGRAM_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/brackenloom.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/brackenloom.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
# What software centres show: its id is reverse-DNS, and it names the desktop entry it launches.
install(FILES ${CMAKE_SOURCE_DIR}/resources/org.hollowmere.Brackenloom.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# A relative link, so a package's staged tree and any install prefix work alike.
file(RELATIVE_PATH BL_LINK_TARGET /${CMAKE_INSTALL_BINDIR} /${BL_PROGRAM_DIR}/brackenloom)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/brackenloom\")
  message(STATUS \"Installing: \${link} -> ${BL_LINK_TARGET}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${BL_LINK_TARGET}\" \"\${link}\" SYMBOLIC)")

# scripts/package: a Debian package. It depends on what running needs: the shared libraries (found by
# dpkg-shlibdeps), the trusted certificate authorities, the programs the program starts, and libsecret,
# which QtKeychain opens only at run time to reach the keyring.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brackenloom)
set(CPACK_PACKAGE_VENDOR "Brackenloom developers")
set(CPACK_PACKAGE_CONTACT "Brackenloom developers <support@brackenloom.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copies the messages of a Gmail folder into a spreadsheet")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Copies the messages of a Gmail folder into a spreadsheet
 Reads one Gmail folder over IMAP with TLS into a checkable list (date, sender, name, address,
 subject, body) and writes the ticked rows, with the whole body cut into cells, into a new workbook
 that opens in the spreadsheet program.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "iputils-ping, ca-certificates, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libreoffice-calc")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
