# Runs at install time (from QuorlinInstall.cmake): writes the applications menu's entry for
# the program installed under CMAKE_INSTALL_PREFIX and installs it.
set(program "${CMAKE_INSTALL_PREFIX}/${QUORLIN_INSTALL_BINDIR}/quorlin-vpn")

# The Exec value's rules: the argument is quoted (a prefix may hold spaces), a quote, backquote,
# dollar or backslash inside the quotes is escaped with a backslash, a percent sign doubled;
# then the value as a whole escapes its backslashes once more.
set(argument "${program}")
string(REPLACE "%" "%%" argument "${argument}")
foreach(character "\\" "\"" "`" "$")
    string(REPLACE "${character}" "\\${character}" argument "${argument}")
endforeach()
set(QUORLIN_DESKTOP_EXEC "\"${argument}\"")
string(REPLACE "\\" "\\\\" QUORLIN_DESKTOP_EXEC "${QUORLIN_DESKTOP_EXEC}")

set(entry "${QUORLIN_DESKTOP_STAGING}/${QUORLIN_BUNDLE_IDENTIFIER}.desktop")
configure_file("${QUORLIN_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL "${entry}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUORLIN_INSTALL_DATADIR}/applications")
