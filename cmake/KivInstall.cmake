# Install rules and the Debian packages (CPack). Three components, one package each:
#   desktop  kiv-desktop: the program, its launcher entry, AppStream metadata and icons
#   server   kiv-server: the service with a system unit (and a user unit for one session)
#   doc      kiv-doc: the command-line tool
# `cmake --install build --prefix DIR` installs all three; `cpack --config build/CPackConfig.cmake`
# (run in build/) makes build/kiv-*.deb.
include(GNUInstallDirs)

set(KIV_APP_ID io.kiv.desktop)
set(dist_dir ${CMAKE_SOURCE_DIR}/dist)
set(gen_dir ${CMAKE_BINARY_DIR}/dist)
file(MAKE_DIRECTORY ${gen_dir})

find_program(KIV_GZIP gzip REQUIRED)
# Man pages and changelogs compressed the way Debian wants them: no name or time stamp.
function(kiv_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${KIV_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(dist_outputs)
foreach(page IN ITEMS kiv-desktop kiv-server kiv-doc)
  kiv_gzip(${dist_dir}/man/${page}.1 ${gen_dir}/${page}.1.gz)
  list(APPEND dist_outputs ${gen_dir}/${page}.1.gz)
endforeach()
kiv_gzip(${dist_dir}/debian/changelog ${gen_dir}/changelog.gz)
list(APPEND dist_outputs ${gen_dir}/changelog.gz)

# The launcher icon: the application mark in the sizes the launchers ask for.
set(KIV_ICON_SIZES 16 24 32 48 64 128 256 512)
if(TARGET kiv-render-icon)
  foreach(size IN LISTS KIV_ICON_SIZES)
    set(png ${gen_dir}/icons/${size}/${KIV_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen_dir}/icons/${size}
      COMMAND kiv-render-icon ${CMAKE_SOURCE_DIR}/src/resources/site/brand/kiv-mark.svg ${png} ${size}
      DEPENDS kiv-render-icon ${CMAKE_SOURCE_DIR}/src/resources/site/brand/kiv-mark.svg
      VERBATIM)
    list(APPEND dist_outputs ${png})
  endforeach()
endif()
add_custom_target(kiv_dist_files ALL DEPENDS ${dist_outputs})

# Components that exist in this build (KIV_WITH_QT=OFF has no desktop program).
set(KIV_COMPONENTS)

if(TARGET kiv-desktop)
  list(APPEND KIV_COMPONENTS desktop)
  install(TARGETS kiv-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  install(FILES ${dist_dir}/${KIV_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
  install(FILES ${dist_dir}/${KIV_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
  foreach(size IN LISTS KIV_ICON_SIZES)
    install(FILES ${gen_dir}/icons/${size}/${KIV_APP_ID}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/src/resources/site/brand/kiv-mark.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${KIV_APP_ID}.svg COMPONENT desktop)
  install(FILES ${gen_dir}/kiv-desktop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
endif()

if(TARGET kiv-server)
  list(APPEND KIV_COMPONENTS server)
  install(TARGETS kiv-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  install(FILES ${gen_dir}/kiv-server.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
  # The units name the installed program, so they are written at install time, when the prefix
  # is known. Under /usr the system unit goes where Debian 12 keeps them (/lib/systemd/system).
  install(CODE "
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(system_dir \"/lib/systemd/system\")
    else()
      set(system_dir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    endif()
    set(user_dir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
    foreach(unit \"system;kiv-server.service.in;\${system_dir}\" \"user;kiv-server.user.service.in;\${user_dir}\")
      list(GET unit 1 template)
      list(GET unit 2 dir)
      file(READ \"${dist_dir}/systemd/\${template}\" text)
      string(REPLACE \"@KIV_BINDIR@\" \"\${bindir}\" text \"\${text}\")
      message(STATUS \"Installing: \$ENV{DESTDIR}\${dir}/kiv-server.service\")
      file(WRITE \"\$ENV{DESTDIR}\${dir}/kiv-server.service\" \"\${text}\")
    endforeach()
  " COMPONENT server)
endif()

if(TARGET kiv-doc)
  list(APPEND KIV_COMPONENTS doc)
  install(TARGETS kiv-doc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT doc)
  install(FILES ${gen_dir}/kiv-doc.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT doc)
endif()

# Every package carries its copyright and changelog, as Debian policy asks.
foreach(component IN LISTS KIV_COMPONENTS)
  install(FILES ${dist_dir}/debian/copyright ${gen_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kiv-${component} COMPONENT ${component})
endforeach()

# ---- Debian packages ----------------------------------------------------------------------
# The packages are made from a finished build; making them never starts a build of every target.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kiv)
set(CPACK_PACKAGE_VENDOR "Kiv Editor")
set(CPACK_PACKAGE_CONTACT "Kiv Editor <dev@kiv.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kiv.example/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The system unit goes to /lib, outside the /usr prefix: install through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${KIV_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kiv Editor <dev@kiv.example>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are read from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME kiv-desktop)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION editors)
# What dpkg-shlibdeps cannot see: the QML modules and the plugins the views load at run time
# (platform, SVG images), and a system face for the scripts the embedded fonts do not cover.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
  "qt6-qpa-plugins, libqt6svg6, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qtquick-dialogs, fonts-noto-core | fonts-dejavu-core")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "kiv-server, qt6-wayland, gnome-keyring | kwalletmanager")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "calm, fast writing and journaling application
Kiv Desktop is a personal writing and journaling application: notes in a
block-structured rich-text editor, coloured highlights drawn like a marker
pen, links to books, projects and people, a mood for each note, AI analysis
and statistics of the writing rhythm.

Notes live on a Kiv service. When none answers and kiv-server is installed,
the application starts one for the user while its window is open.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME kiv-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${dist_dir}/debian/kiv-server/postinst ${dist_dir}/debian/kiv-server/prerm
  ${dist_dir}/debian/kiv-server/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "web service for Kiv (sign-in, notes, statistics)
kiv-server serves sign-in, notes, entities, mood activities, settings,
notifications, AI analysis and statistics for Kiv Desktop over HTTP, with
SQLite storage.

The package runs it as a systemd service on the loopback address with its
data in /var/lib/kiv-server; a user unit runs it for one session instead.")

set(CPACK_DEBIAN_DOC_PACKAGE_NAME kiv-doc)
set(CPACK_DEBIAN_DOC_PACKAGE_SECTION text)
set(CPACK_COMPONENT_DOC_DESCRIPTION "command-line tool over Kiv documents
kiv-doc validates, exports (Markdown, HTML, plain text, JSON) and inspects
the documents of Kiv notes, and replays editor input over them, for
scripting and backups.")

include(CPack)
