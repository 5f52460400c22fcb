# Install layout and the Debian package.
#
# Linux/macOS (installed): <prefix>/bin/tunekite, <prefix>/share/tunekite/icon.ico (the resource
# folder the program looks for beside its bin folder), a .desktop entry and the icon.
# Windows: everything in one folder: tunekite.exe and icon.ico; windeployqt then adds Qt in the
# qt6 folder the program registers at start (see README), and ffmpeg.exe goes beside it.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS tunekite RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.ico DESTINATION .)
else()
  install(TARGETS tunekite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.ico DESTINATION ${CMAKE_INSTALL_DATADIR}/tunekite)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/tunekite.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/tunekite.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/72x72/apps)
endif()

set(CPACK_PACKAGE_NAME tunekite)
set(CPACK_PACKAGE_VENDOR "Tunekite")
set(CPACK_PACKAGE_CONTACT "Tunekite developers <dev@tunekite.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Save a Suno track as a tagged MP3 file")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# Library dependencies are read off the binary; FFmpeg and Qt's platform plugins are run or
# loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, qt6-qpa-plugins, xdg-utils")
# Many titles are Chinese, Japanese or Korean; without such a font they show as empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
