# Install layout and the Debian package.
#
# Linux/macOS (installed): <prefix>/bin/tunekite, <prefix>/share/tunekite/icon.ico (the resource
# folder the program looks for beside its bin folder), a .desktop entry and the icons, the AppStream
# metainfo software centres list, the manual page, bash completion, and the copyright and
# changelog a Debian package carries (packaging/).
# Windows: everything in one folder: tunekite.exe and icon.ico; windeployqt then adds Qt in the
# qt6 folder the program registers at start (see README), and ffmpeg.exe goes beside it.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS tunekite RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.ico DESTINATION .)
else()
  install(TARGETS tunekite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.ico DESTINATION ${CMAKE_INSTALL_DATADIR}/tunekite)
  install(FILES ${PROJECT_BINARY_DIR}/resources/${DESKTOP_FILE_NAME}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The icon in every size icon.ico holds, and 128x128 scaled from its largest, as PNG files of
  # the hicolor theme (tools/hicolor_icons.cpp).
  add_executable(tk_hicolor_icons ${PROJECT_SOURCE_DIR}/tools/hicolor_icons.cpp)
  target_link_libraries(tk_hicolor_icons PRIVATE Qt6::Gui)
  # A tool the build runs, not code under test: the sanitizer builds would check Qt's own
  # image-scaling threads through it (ThreadSanitizer reports those and fails the build).
  target_compile_options(tk_hicolor_icons PRIVATE -fno-sanitize=all)
  target_link_options(tk_hicolor_icons PRIVATE -fno-sanitize=all)
  set(TK_HICOLOR_DIR ${PROJECT_BINARY_DIR}/hicolor)
  add_custom_command(OUTPUT ${TK_HICOLOR_DIR}.stamp
                     COMMAND tk_hicolor_icons ${PROJECT_SOURCE_DIR}/resources/icon.ico
                             ${TK_HICOLOR_DIR} ${DESKTOP_FILE_NAME}
                     COMMAND ${CMAKE_COMMAND} -E touch ${TK_HICOLOR_DIR}.stamp
                     DEPENDS tk_hicolor_icons ${PROJECT_SOURCE_DIR}/resources/icon.ico VERBATIM)
  add_custom_target(tunekite_icons ALL DEPENDS ${TK_HICOLOR_DIR}.stamp)
  install(DIRECTORY ${TK_HICOLOR_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

  set(packaging ${PROJECT_SOURCE_DIR}/packaging)
  install(FILES ${packaging}/app.tunekite.tunekite.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${packaging}/tunekite.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tunekite)
  install(FILES ${packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The manual page takes its version from the project, and its date from the moment the
  # sources stand for (as the package's file times do), in UTC. A new commit configures again,
  # so the date follows it.
  include(${PROJECT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
  tk_source_date_epoch(epoch ${PROJECT_SOURCE_DIR})
  set(outer_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP MANUAL_DATE "%Y-%m-%d" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${outer_epoch}")
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse --absolute-git-dir
                  OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_failed ERROR_QUIET)
  if(NOT git_failed AND EXISTS ${git_dir}/logs/HEAD)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
  endif()
  # Both are compressed as Debian wants them: at the highest level, without a time stamp (-n),
  # so the same sources give the same package.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(compressed)
  foreach(file tunekite.1 changelog)
    set(plain ${CMAKE_CURRENT_BINARY_DIR}/packaging/${file})
    configure_file(${packaging}/${file} ${plain} @ONLY)
    add_custom_command(OUTPUT ${plain}.gz COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${plain}
                       DEPENDS ${plain} VERBATIM)
    list(APPEND compressed ${plain}.gz)
  endforeach()
  add_custom_target(tunekite_package_docs ALL DEPENDS ${compressed})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/tunekite.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tunekite)
set(CPACK_PACKAGE_VENDOR "Tunekite")
set(CPACK_PACKAGE_CONTACT "Tunekite developers <dev@tunekite.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Save a Suno track as a tagged MP3 file")
set(CPACK_PACKAGE_DESCRIPTION
    "Paste the address of a Suno track page and press DOWNLOAD: the track is
saved in your folder as an MP3 named after its title and artist, tagged with
both and with its cover picture, at 128, 192 or 320 kbit/s. FFmpeg converts
the audio while it arrives, and a file takes its final name only once it was
written whole.

The window keeps a history of the last 100 downloads, whose artists open the
track's page, and exports it as an Excel workbook. tunekite --download saves
lists of addresses without a window, for scripts.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${OFFICIAL_HP_URL})
# Debug symbols are not shipped: the binary is stripped as it is packaged.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# Library dependencies are read off the binary; FFmpeg and Qt's platform plugins are run or
# loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, qt6-qpa-plugins, xdg-utils")
# Many titles are Chinese, Japanese or Korean. Without a font for them, every such character in
# the window (the history table, the boxes) is an empty box; the files and their tags are right
# either way. A system with Noto CJK (91 MB) has such a font already; otherwise Droid Sans
# Fallback (7 MB, which Ghostscript also pulls in) covers Han, kana and Hangul.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-droid-fallback | fonts-noto-cjk")
# The same sources make the same bytes: the package is made again with fixed times and order,
# and its SHA256SUMS written beside it (cmake/ReproducibleDeb.cmake).
set(CPACK_TK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ReproducibleDeb.cmake)
include(CPack)
