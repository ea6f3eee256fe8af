# SPDX-License-Identifier: GPL-3.0-or-later
# Run with -P after a program is linked: writes its debug information, which
# the package strips, to OUT_DIR/.build-id/XX/REST.debug under its build ID
# (where gdb and debuginfod look for it below /usr/lib/debug), and drops the
# file of the program's previous link.
#   -DBIN=program -DOUT_DIR=folder -DOBJCOPY=objcopy -DREADELF=readelf
execute_process(COMMAND ${READELF} -n ${BIN} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f]+)")
  message(FATAL_ERROR "${BIN} has no build ID")
endif()
string(SUBSTRING ${CMAKE_MATCH_1} 0 2 head)
string(SUBSTRING ${CMAKE_MATCH_1} 2 -1 rest)
set(out ${OUT_DIR}/.build-id/${head}/${rest}.debug)
get_filename_component(name ${BIN} NAME)
set(last ${OUT_DIR}/${name}.last)
if(EXISTS ${last})
  file(READ ${last} previous)
  if(NOT previous STREQUAL out)
    file(REMOVE ${previous})
  endif()
endif()
file(MAKE_DIRECTORY ${OUT_DIR}/.build-id/${head})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug --compress-debug-sections ${BIN} ${out}
                COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${last} ${out})
