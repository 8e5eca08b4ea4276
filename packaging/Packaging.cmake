# Installation as a desktop program (menu entry, icon, software-centre metadata, manual page,
# licence) and the Debian package:
#   cmake --build build --target package      ->  build/kestrane_2.2_<arch>.deb
# The program and the directory seed are installed by src/CMakeLists.txt.

include(GNUInstallDirs)

set(KESTRANE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KESTRANE_DESKTOP_ID fr.tarvelis_creations.kestrane)
set(KESTRANE_MAINTAINER "Tarvelis Créations <support@tarvelis-creations.fr>")

if(UNIX AND NOT APPLE)
  # Installed directories are world-readable whatever the umask of the one who packs.
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  install(FILES ${KESTRANE_PACKAGING_DIR}/${KESTRANE_DESKTOP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KESTRANE_PACKAGING_DIR}/${KESTRANE_DESKTOP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${KESTRANE_PACKAGING_DIR}/icons/kestrane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 48 128 256)
    install(FILES ${KESTRANE_PACKAGING_DIR}/icons/kestrane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME kestrane.png)
  endforeach()

  # Debian keeps the licence as doc/<package>/copyright, and wants the change log and the
  # manual page compressed with gzip -9n (no name, no time stamp: the same bytes every time).
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kestrane)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME copyright)
  find_program(KESTRANE_GZIP gzip)
  if(KESTRANE_GZIP)
    set(gz_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
    add_custom_command(
      OUTPUT ${gz_dir}/changelog.gz ${gz_dir}/kestrane.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
      COMMAND ${KESTRANE_GZIP} -9n -c ${KESTRANE_PACKAGING_DIR}/changelog > ${gz_dir}/changelog.gz
      COMMAND ${KESTRANE_GZIP} -9n -c ${KESTRANE_PACKAGING_DIR}/kestrane.1 > ${gz_dir}/kestrane.1.gz
      DEPENDS ${KESTRANE_PACKAGING_DIR}/changelog ${KESTRANE_PACKAGING_DIR}/kestrane.1
      VERBATIM)
    add_custom_target(kestrane_compressed_docs ALL DEPENDS ${gz_dir}/changelog.gz ${gz_dir}/kestrane.1.gz)
    install(FILES ${gz_dir}/changelog.gz DESTINATION ${doc_dir})
    install(FILES ${gz_dir}/kestrane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# ---- CPack ---------------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME kestrane)
set(CPACK_PACKAGE_VENDOR "Tarvelis Créations")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KESTRANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "carnet de trafic PMR446 - PMR446 radio logbook")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.tarvelis-creations.fr/kestrane")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the program links against are found by dpkg-shlibdeps. Qt loads its SQLite driver,
# and the support mail libcurl, at run time, out of sight of dpkg-shlibdeps, so those packages
# are named here; xdg-utils opens pages, folders and mail in the user's own programs, and Qt's
# translations put the standard dialogs and buttons in French.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Kestrane tient le journal des contacts (QSO) des opérateurs de talkies-walkies
PMR446 qui cherchent les liaisons lointaines : la base d'indicatifs complète
l'indicatif saisi, la distance et l'azimut sont calculés depuis le locator du
QRA de départ. Carte des QSO, cartes QSL numériques, export CSV et DX Cluster
PMR partagé en ligne.

Kestrane keeps the contact (QSO) log of PMR446 hand-held radio operators who
chase long-distance contacts: the callsign directory completes the typed
callsign, and distance and azimuth are computed from the home locator. QSO
map, digital QSL cards, CSV export and a shared online PMR DX cluster. The
program speaks French.]=])

include(CPack)
