# SPDX-License-Identifier: GPL-3.0-or-later
# Installs scripts/lab.sh as jytqoax-lab (run at install time, when the
# prefix is known): its line installed="" names the prefix, so the installed
# command runs the installed simulator and programs instead of a build's.
# It runs in the install script's scope: its variables are unset at the end.
file(READ "${JYT_LAB_SOURCE}" jyt_lab_script)
string(REPLACE "\ninstalled=\"\"\n" "\ninstalled=${CMAKE_INSTALL_PREFIX}\n" jyt_lab_installed "${jyt_lab_script}")
if(jyt_lab_installed STREQUAL jyt_lab_script)
  message(FATAL_ERROR "${JYT_LAB_SOURCE} has no line installed=\"\" to set")
endif()
set(jyt_lab_out "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${JYT_LAB_BINDIR}/jytqoax-lab")
message(STATUS "Installing: ${jyt_lab_out}")
file(WRITE "${jyt_lab_out}" "${jyt_lab_installed}")
file(CHMOD "${jyt_lab_out}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
unset(jyt_lab_script)
unset(jyt_lab_installed)
unset(jyt_lab_out)
