# The Debian package: `cmake --build BUILD --target package` in a release build (see
# scripts/package.sh) makes tarnwick_<version>_<arch>.deb of what `cmake --install` puts under
# /usr, stripped, with its runtime dependencies computed by dpkg-shlibdeps.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "The Tarnwick developers <tarnwick@users.noreply.github.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop library of reusable source code")
# Lines of at most 80 characters, as Debian's tools show them (no semicolon: a CMake list).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Tarnwick keeps reusable source code in one library: a tree of named\n"
       "groups, each holding entries that are code text or one attached file.\n"
       "The window shows the tree beside a code view that colours comments.\n"
       "Several users can share a library, each entry locked while one of them\n"
       "works on it. A library is an SQLite file or a database on a PostgreSQL\n"
       "server. The tarnwick command works on a library without a window.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${TARNWICK_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tarnwick_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)

# A package is made from a release build only: checked when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
     "if(NOT \"${CMAKE_BUILD_TYPE}\" STREQUAL \"Release\")\n"
     "  message(FATAL_ERROR \"This build is ${CMAKE_BUILD_TYPE}: a package is made from a \"\n"
     "          \"release build (scripts/package.sh makes one).\")\n"
     "endif()\n")

include(CPack)
