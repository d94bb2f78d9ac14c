# The Debian package, made by CPack (scripts/package runs it): one package of the
# game, its tools, the server and the data, with the shared-library dependencies
# found from the binaries by dpkg-shlibdeps. The files are those of "cmake
# --install"; dist/package-staging.cmake gives the staged tree Debian's finishing
# touches (compressed manual pages and changelog) before it is packed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruttmoor)
set(CPACK_PACKAGE_VENDOR "The Ruttmoor developers")
# The project has no mail address yet: the reserved top-level name "invalid" says so.
set(CPACK_PACKAGE_CONTACT "The Ruttmoor developers <ruttmoor@ruttmoor.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "physics-based dirt-bike racing game")
set(CPACK_PACKAGE_DESCRIPTION
    "Ruttmoor is a racing game of dirt bikes over outdoor tracks, in which the bike
is a physical model: its suspension, tyres and drivetrain and the rider's
weight over it decide how it takes a rut, a bump or a jump. Races, points
series and time trials against computer riders, recorded demos, and races
over the network.
.
The package holds the game, the headless tool ruttmoor-sim, the model viewer
ruttmoor-view, the race server ruttmoor-server with its system services, and
the game data.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The GL driver is loaded at run time, not linked: Mesa's draws anywhere, under Xvfb
# too. xdg-open shows the player's folder from the menus.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
if(EXISTS ${CMAKE_BINARY_DIR}/dist/conffiles)
    file(READ ${CMAKE_BINARY_DIR}/dist/conffiles conffiles)
    if(conffiles)
        set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/dist/conffiles)
    endif()
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-staging.cmake)
include(CPack)
