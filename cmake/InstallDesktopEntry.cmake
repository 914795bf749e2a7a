# Writes the menu entry at install time, when the real prefix is known
# (cmake --install --prefix may differ from the configured one). Included
# from an install(CODE) rule with TELVORO_DESKTOP_IN, TELVORO_DESKTOP_OUT,
# TELVORO_BINDIR and TELVORO_ICON (both as given to install(), relative to
# the prefix or absolute) set.
#
# Installed into /usr/bin, which is on every PATH, the entry names the
# program; anywhere else it names it by absolute path, so that the menu
# starts it whatever the user's PATH, and the icon likewise.

foreach(var bindir icon)
    string(TOUPPER "TELVORO_${var}" given)
    set(${var} "${${given}}")
    if(NOT IS_ABSOLUTE "${${var}}")
        set(${var} "${CMAKE_INSTALL_PREFIX}/${${var}}")
    endif()
    cmake_path(NORMAL_PATH ${var})
endforeach()
string(REGEX REPLACE "/$" "" bindir "${bindir}")

if(bindir STREQUAL "/usr/bin")
    set(TELVORO_DESKTOP_EXEC telvoro)
    set(TELVORO_DESKTOP_ICON telvoro)
else()
    # The Exec key's rules: a quoted argument escapes " ` $ and \ with a
    # backslash, % is doubled, and the value as a whole escapes \ again.
    set(exec "${bindir}/telvoro")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
    string(REPLACE "%" "%%" exec "${exec}")
    string(REPLACE "\\" "\\\\" exec "\"${exec}\"")
    # GLib (2.74) looks for the program under the Exec key's first word
    # before it undoes %%, and so refuses an entry whose program path holds
    # a "%". Then env is that first word, and the path its argument.
    if(bindir MATCHES "%")
        set(exec "env ${exec}")
    endif()
    set(TELVORO_DESKTOP_EXEC "${exec}")
    string(REPLACE "\\" "\\\\" TELVORO_DESKTOP_ICON "${icon}")
endif()
configure_file("${TELVORO_DESKTOP_IN}" "${TELVORO_DESKTOP_OUT}" @ONLY)
