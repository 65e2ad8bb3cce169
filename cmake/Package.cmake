# The Debian package of the client, made by CPack from the install rules
# (desktop/CMakeLists.txt): `make package`, or `cpack -G DEB` in the build folder.
set(LARKSPAN_PACKAGE_MAINTAINER "${LARKSPAN_COMPANY_NAME} <larkspan@zorvane.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME larkspan)
set(CPACK_PACKAGE_VENDOR ${LARKSPAN_COMPANY_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop client for the Replicate prediction service")
set(CPACK_PACKAGE_DESCRIPTION
    "Chat with a language model, generate and edit pictures, synthesise speech and
generate video clips with the Replicate prediction service. The client starts a
prediction, follows it, and shows, plays and saves the result; chat prompts and
answers go into a conversation log. The API token is kept in the desktop's
Secret Service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_NAME larkspan)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LARKSPAN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HelpBaseAddress}/")
# The libraries the executable and its playback module link, found by dpkg-shlibdeps,
# and the pieces that are only loaded at run time: libcurl, which the program opens on
# its first request, the GStreamer plugins that play WAV speech, the Qt plugin that
# decodes WebP pictures, the Qt SQL driver that opens the history's SQLite database, and
# libsecret, which QtKeychain opens to reach the Secret Service.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.85), gstreamer1.0-plugins-good, qt6-image-formats-plugins, libqt6sql6-sqlite, libsecret-1-0")
# The native Wayland platform plugin; without it Qt runs through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)

include(CPack)
