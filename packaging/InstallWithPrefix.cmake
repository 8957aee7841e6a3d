# Run by the install: writes TEMPLATE as DESTINATION/NAME under the prefix the install was given,
# with the installed places filled in. Set before including: TEMPLATE, DESTINATION, NAME, BINDIR.
set(prefix "${CMAKE_INSTALL_PREFIX}")

# The application's command line for a desktop entry's Exec key: quoted when the path holds a
# character the key reserves, and its backslashes doubled as every desktop entry value's are.
set(program "${prefix}/${BINDIR}/pelimor")
if(program MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
    set(program "\"${program}\"")
endif()
string(REPLACE "\\" "\\\\" PELIMOR_APP_EXEC "${program}")

# The prefix inside XML text.
string(REPLACE "&" "&amp;" PELIMOR_PREFIX_XML "${prefix}")
string(REPLACE "<" "&lt;" PELIMOR_PREFIX_XML "${PELIMOR_PREFIX_XML}")
string(REPLACE ">" "&gt;" PELIMOR_PREFIX_XML "${PELIMOR_PREFIX_XML}")

if(IS_ABSOLUTE "${DESTINATION}")
    set(output "$ENV{DESTDIR}${DESTINATION}/${NAME}")
else()
    set(output "$ENV{DESTDIR}${prefix}/${DESTINATION}/${NAME}")
endif()
message(STATUS "Installing: ${output}")
file(READ "${TEMPLATE}" text)
string(CONFIGURE "${text}" text @ONLY)
file(WRITE "${output}" "${text}")
file(CHMOD "${output}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${output}")
