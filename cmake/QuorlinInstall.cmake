# What `cmake --install` puts under the prefix: the tray program with the banner program
# beside it (where the tray looks for it), the shared libraries they load, the applications
# menu's entry and its icon, and the charon configuration a real user installs as root.
include(GNUInstallDirs)

# The bundle identifier names the autostart entry the program writes; the menu entry and the
# icon carry the same id, so that the desktop takes both for one application.
file(STRINGS ${PROJECT_SOURCE_DIR}/platform/BuildInfo.h.in identifier_line
    REGEX "QUORLIN_BUNDLE_IDENTIFIER \"")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" QUORLIN_BUNDLE_IDENTIFIER "${identifier_line}")

# Found from where they lie, so that the prefix can move between configuring and installing.
file(RELATIVE_PATH libraries_from_programs /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(libraries quorlin_platform quorlin_keychain Marrowvane_API Marrowvane_VPN_Core)
set(programs Quorlin_VPN quorlin_banner)
foreach(library ${libraries})
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
endforeach()
foreach(program ${programs})
    if(TARGET ${program})
        set_target_properties(${program} PROPERTIES
            INSTALL_RPATH "$ORIGIN/${libraries_from_programs}")
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
install(TARGETS ${libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(FILES ${PROJECT_SOURCE_DIR}/app/resources/images/ic_logo_blue_circled.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${QUORLIN_BUNDLE_IDENTIFIER}.svg)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/strongswan/quorlin-vpn.conf
    DESTINATION ${CMAKE_INSTALL_DATADIR}/quorlin-vpn/strongswan)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/strongswan/quorlin-vpn-charon
    DESTINATION ${CMAKE_INSTALL_DATADIR}/quorlin-vpn/strongswan)

# The menu entry names the installed program by its absolute path, which is known only once
# the install runs (`cmake --install --prefix` may pick another prefix than the configured one).
install(CODE "
    set(QUORLIN_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/packaging/linux/quorlin-vpn.desktop.in\")
    set(QUORLIN_DESKTOP_STAGING \"${CMAKE_BINARY_DIR}/install-staging\")
    set(QUORLIN_BUNDLE_IDENTIFIER \"${QUORLIN_BUNDLE_IDENTIFIER}\")
    set(QUORLIN_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(QUORLIN_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/QuorlinDesktopEntry.cmake\")
")
