# The Linux package: `cpack -G DEB` in a build tree (scripts/package does it). It holds the
# program, a desktop entry that registers the application's URL scheme, and the icon. The entry
# has the name the program itself writes for the current user (the identifier, which already
# ends in ".desktop"), so a user's own copy replaces this one rather than standing beside it.
include(GNUInstallDirs)

set(SAPOR_APP_ID "com.brightforge.altavia.sapor.desktop")
set(PRODUCT_NAME "Altavia Sapor")
set(APP_ID "${SAPOR_APP_ID}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/app.desktop.in
               ${PROJECT_BINARY_DIR}/packaging/${SAPOR_APP_ID} @ONLY)

install(TARGETS altavia-sapor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/packaging/${SAPOR_APP_ID}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/host/resources/app-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${SAPOR_APP_ID}.svg)

set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_NAME "altavia-sapor")
set(CPACK_PACKAGE_VENDOR "Brightforge")
set(CPACK_PACKAGE_CONTACT "Brightforge <support@altaviasapor.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop application for nutritionists")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
# Library dependencies are read from the program itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin comes with Qt's Gui library and the SVG plugins with Qt's Svg library,
# both found by the library scan; the icon folder is the theme's.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/linux/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
