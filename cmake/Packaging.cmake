# SPDX-License-Identifier: GPL-3.0-or-later
# Install layout (FHS through GNUInstallDirs), desktop integration, man pages
# and the Debian packages (cpack -G DEB in the build folder), one per
# component:
#
#   jytqoaxd (component daemon): the server without Qt
#     bin/jytqoaxd, bin/jytq                the server and the command-line tool
#     libexec/jytqoax/jyt-arp-helper        the only file that carries CAP_NET_RAW
#     share/jytqoax/English.ini             the UI texts
#     share/jytqoax/web/                    the web page's files
#     /lib/systemd/system/jytqoax.service   the system service
#     /etc/jytqoax/jytqoax.conf             its settings (a conffile)
#     share/bash-completion/completions     jytq's completion
#   jytqoax (component window): the window, on jytqoaxd
#     bin/jytqoax                           the window program
#     share/applications, share/metainfo, share/icons/hicolor   desktop integration
#     share/doc/jytqoax                     the user guide with the control
#                                           protocol and the pictures it links
#     lib/systemd/user                      the headless mode as a user service
#   jytqoax-lab (component lab): trying without hardware
#     bin/jytqoax-lab, libexec/jytqoax/extender-sim
# Each has its man pages, copyright and changelog.
if(JYT_FUZZ OR JYT_SANITIZE)
  return()  # instrumented builds are never installed
endif()
set(JYT_PKG jytqoax)
set(JYT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${JYT_PKG})
set(JYT_LINUX_DIR ${PROJECT_SOURCE_DIR}/res/linux)
set(JYT_GEN_DIR ${PROJECT_BINARY_DIR}/packaging)
set(JYT_MAINTAINER "JytQoax developers <jytqoax@example.com>")
# The metainfo's links: the web page and the README's pictures on it, only
# when the project has a page (JYT_HOMEPAGE, CMakeLists.txt).
set(JYT_METAINFO_LINKS "")
if(JYT_HOMEPAGE)
  set(JYT_METAINFO_LINKS "  <url type=\"homepage\">${JYT_HOMEPAGE}</url>\n")
  string(APPEND JYT_METAINFO_LINKS "  <screenshots>\n")
  set(kind " type=\"default\"")  # the first is the default one
  foreach(shot "device-page|The Device page with a receiver from the simulator"
               "wall-editor|A standard wall editor with its receivers placed"
               "management-page|The Management page with walls of all three kinds bound to a transmitter")
    string(REPLACE "|" ";" shot "${shot}")
    list(GET shot 0 file)
    list(GET shot 1 caption)
    string(APPEND JYT_METAINFO_LINKS "    <screenshot${kind}><caption>${caption}</caption>"
           "<image type=\"source\" width=\"878\" height=\"595\">${JYT_HOMEPAGE}jytqoax/screenshots/${file}.png</image>"
           "</screenshot>\n")
    set(kind "")
  endforeach()
  string(APPEND JYT_METAINFO_LINKS "  </screenshots>\n")
endif()
file(MAKE_DIRECTORY ${JYT_GEN_DIR})

# The release: the changelog's first entry names the project's version (set
# once, in project()) and gives the date of every dated file of the package:
# the metainfo release, the man pages and the files' times in the archive
# (SOURCE_DATE_EPOCH), so two builds of one commit give the same package.
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
foreach(field Version Timestamp)
  execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${JYT_LINUX_DIR}/changelog -S ${field}
                  OUTPUT_VARIABLE jyt_changelog_${field} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${JYT_LINUX_DIR}/changelog)
if(NOT jyt_changelog_Version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "res/linux/changelog's first entry is ${jyt_changelog_Version}, "
                      "the project is ${PROJECT_VERSION}: add an entry for the new version")
endif()
set(JYT_SOURCE_DATE_EPOCH ${jyt_changelog_Timestamp})
set(ENV{SOURCE_DATE_EPOCH} ${JYT_SOURCE_DATE_EPOCH})
string(TIMESTAMP JYT_RELEASE_DATE "%Y-%m-%d" UTC)
unset(ENV{SOURCE_DATE_EPOCH})
set(JYT_LICENSE GPL-3.0-or-later)

# The programs. The window keeps the name JytQoax in the build folder; installed
# it is jytqoax, as commands are named on Linux.
set(JYT_PACKAGES daemon jytqoaxd window ${JYT_PKG} lab jytqoax-lab)  # component, package
if(TARGET JytQoax)
  install(PROGRAMS $<TARGET_FILE:JytQoax> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${JYT_PKG} COMPONENT window)
  # A renamed file is not a target, so `--strip` (and cpack) would skip it.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${JYT_PKG}\")
    endif()" COMPONENT window)
endif()
install(TARGETS jytqoaxd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT daemon)
if(TARGET jytq)
  install(TARGETS jytq RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT daemon)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/jytq/jytq.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME jytq COMPONENT daemon)
endif()
install(TARGETS jyt-arp-helper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${JYT_PKG} COMPONENT daemon)
install(FILES ${PROJECT_SOURCE_DIR}/res/English.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/${JYT_PKG} COMPONENT daemon)
# The web page, served by the daemon's listener (and by the window's).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${JYT_PKG}/web COMPONENT daemon)
# The lab: the simulator beside the helper (no command of its own on PATH),
# and lab.sh as jytqoax-lab, set to the installed programs.
install(TARGETS extender-sim RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${JYT_PKG} COMPONENT lab)
install(CODE "
  set(JYT_LAB_SOURCE \"${PROJECT_SOURCE_DIR}/scripts/lab.sh\")
  set(JYT_LAB_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallLab.cmake\")
" COMPONENT lab)

# Hardening of the installed programs, above all of the helper with its
# capability: full RELRO, and fortified calls where the build optimises.
foreach(t JytQoax jytqoaxd jytq jyt-arp-helper extender-sim)
  if(TARGET ${t})
    target_link_options(${t} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endforeach()
target_compile_options(jyt-arp-helper PRIVATE
  "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>" -fstack-protector-strong)

# The package's programs are stripped; their debug information is kept apart,
# by build ID, in packaging/debug/.build-id/ (copy it below /usr/lib/debug for
# gdb), written after each link.
set(JYT_DEBUG_DIR ${JYT_GEN_DIR}/debug)
set(jyt_debug_stamps)
foreach(t JytQoax jytqoaxd jytq jyt-arp-helper extender-sim)
  if(TARGET ${t})
    add_custom_command(OUTPUT ${JYT_DEBUG_DIR}/${t}.last
      COMMAND ${CMAKE_COMMAND} -DBIN=$<TARGET_FILE:${t}> -DOUT_DIR=${JYT_DEBUG_DIR}
              -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF} -P ${PROJECT_SOURCE_DIR}/cmake/DebugFile.cmake
      DEPENDS ${t} ${PROJECT_SOURCE_DIR}/cmake/DebugFile.cmake COMMENT "Debug file of ${t}" VERBATIM)
    list(APPEND jyt_debug_stamps ${JYT_DEBUG_DIR}/${t}.last)
  endif()
endforeach()
add_custom_target(jyt-debug-files ALL DEPENDS ${jyt_debug_stamps})

# Documentation for users: the user guide with the control protocol and the
# pictures beside it as in docs/ (the guide links them), copyright and the
# changelog. The README and the other documents of docs/ are for developers
# and stay in the repository.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
function(jyt_gzip src out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${src} > ${out}
    DEPENDS ${src} VERBATIM)
endfunction()
jyt_gzip(${JYT_LINUX_DIR}/changelog ${JYT_GEN_DIR}/changelog.gz)
file(GLOB jyt_shots CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/screenshots/*.png)
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md ${PROJECT_SOURCE_DIR}/docs/control.md ${PROJECT_SOURCE_DIR}/docs/metrics.md
              ${PROJECT_SOURCE_DIR}/docs/http.md ${PROJECT_SOURCE_DIR}/docs/mqtt.md ${PROJECT_SOURCE_DIR}/docs/openapi.yaml
        DESTINATION ${JYT_DOCDIR} COMPONENT window)
install(FILES ${jyt_shots} DESTINATION ${JYT_DOCDIR}/screenshots COMPONENT window)
# The scenes file that control.md links to, its schema and an example.
install(FILES ${PROJECT_SOURCE_DIR}/docs/scenes-file.md ${PROJECT_SOURCE_DIR}/docs/scenes-file.schema.json
        DESTINATION ${JYT_DOCDIR} COMPONENT window)
install(FILES ${PROJECT_SOURCE_DIR}/docs/examples/scenes.json DESTINATION ${JYT_DOCDIR}/examples COMPONENT window)
# The files of the README's automation examples: a wall file to import and
# the maker of test firmware images for the simulator.
install(FILES ${PROJECT_SOURCE_DIR}/docs/examples/lobby.qoa DESTINATION ${JYT_DOCDIR}/examples COMPONENT window)
install(FILES ${PROJECT_SOURCE_DIR}/tools/extender-sim/make-test-image.sh DESTINATION ${JYT_DOCDIR}/examples
        COMPONENT window)
# Every package has its copyright and changelog.
set(jyt_pkgs ${JYT_PACKAGES})
while(jyt_pkgs)
  list(POP_FRONT jyt_pkgs comp pkg)
  install(FILES ${JYT_LINUX_DIR}/copyright ${JYT_GEN_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${comp})
endwhile()
set(jyt_doc_outputs ${JYT_GEN_DIR}/changelog.gz)

# Man pages: jytqoax(1) from its Markdown source (docs/man) through pandoc;
# jytq(1) by help2man from jytq's own --help, so it follows the tool.
find_program(PANDOC_EXECUTABLE pandoc)
find_program(HELP2MAN_EXECUTABLE help2man)
if(PANDOC_EXECUTABLE)
  set(man ${JYT_GEN_DIR}/jytqoax.1)
  set(md ${PROJECT_SOURCE_DIR}/docs/man/jytqoax.1.md)
  add_custom_command(OUTPUT ${man}
    COMMAND ${PANDOC_EXECUTABLE} --standalone --from markdown --to man
            -M footer=JytQoax\ ${PROJECT_VERSION} -M date=${JYT_RELEASE_DATE} -o ${man} ${md}
    DEPENDS ${md} COMMENT "Man page jytqoax(1)" VERBATIM)
  jyt_gzip(${man} ${man}.gz)
  list(APPEND jyt_doc_outputs ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
  set(man ${JYT_GEN_DIR}/jytqoax-lab.1)
  set(md ${PROJECT_SOURCE_DIR}/docs/man/jytqoax-lab.1.md)
  add_custom_command(OUTPUT ${man}
    COMMAND ${PANDOC_EXECUTABLE} --standalone --from markdown --to man
            -M footer=JytQoax\ ${PROJECT_VERSION} -M date=${JYT_RELEASE_DATE} -o ${man} ${md}
    DEPENDS ${md} COMMENT "Man page jytqoax-lab(1)" VERBATIM)
  jyt_gzip(${man} ${man}.gz)
  list(APPEND jyt_doc_outputs ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT lab)
else()
  message(WARNING "pandoc not found: no jytqoax(1) and jytqoax-lab(1) (scripts/setup.sh installs it)")
endif()
# jytq(1) and jytqoaxd(1) by help2man from the programs' own --help.
foreach(t jytq jytqoaxd)
  if(TARGET ${t} AND HELP2MAN_EXECUTABLE)
    set(man ${JYT_GEN_DIR}/${t}.1)
    set(h2m ${PROJECT_SOURCE_DIR}/docs/man/${t}.h2m)
    add_custom_command(OUTPUT ${man}
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${JYT_SOURCE_DATE_EPOCH}
              ${HELP2MAN_EXECUTABLE} --no-info --section=1 --include=${h2m}
              --source=JytQoax\ ${PROJECT_VERSION} --manual=User\ Commands -o ${man} $<TARGET_FILE:${t}>
      DEPENDS ${t} ${h2m} COMMENT "Man page ${t}(1)" VERBATIM)
    jyt_gzip(${man} ${man}.gz)
    list(APPEND jyt_doc_outputs ${man}.gz)
    install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT daemon)
  elseif(TARGET ${t})
    message(WARNING "help2man not found: no ${t}(1) (scripts/setup.sh installs it)")
  endif()
endforeach()
add_custom_target(jyt-docs ALL DEPENDS ${jyt_doc_outputs})

# Desktop entry, AppStream metainfo and the icon (drawn by tools/icon-gen),
# with the window.
if(TARGET JytQoax)
  configure_file(${JYT_LINUX_DIR}/app.desktop.in ${JYT_GEN_DIR}/${JYT_APP_ID}.desktop @ONLY)
  configure_file(${JYT_LINUX_DIR}/app.metainfo.xml.in ${JYT_GEN_DIR}/${JYT_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${JYT_GEN_DIR}/${JYT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT window)
  install(FILES ${JYT_GEN_DIR}/${JYT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT window)
  install(FILES ${JYT_ICON_DIR}/${JYT_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
  foreach(s IN LISTS JYT_ICON_SIZES)
    install(FILES ${JYT_ICON_DIR}/${s}x${s}/${JYT_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${s}x${s}/apps COMPONENT window)
  endforeach()

  # Validators of the desktop files, as tests (label package) where installed.
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(APPSTREAMCLI appstreamcli)
  if(DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry_valid COMMAND ${DESKTOP_FILE_VALIDATE} ${JYT_GEN_DIR}/${JYT_APP_ID}.desktop)
    set_tests_properties(desktop_entry_valid PROPERTIES LABELS package)
  endif()
  if(APPSTREAMCLI)
    add_test(NAME metainfo_valid
             COMMAND ${APPSTREAMCLI} validate --no-net --pedantic ${JYT_GEN_DIR}/${JYT_APP_ID}.metainfo.xml)
    set_tests_properties(metainfo_valid PROPERTIES LABELS package)
  endif()
endif()

# The headless mode as a systemd user service, installed but not enabled. Its
# ExecStart names the installed program, so it is written at install time,
# when the prefix is known (cpack installs to /usr).
set(JYT_UNIT ${JYT_PKG}@.service)
install(CODE "
  set(JYT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/${JYT_UNIT}\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${JYT_LINUX_DIR}/headless.service.in\" \"\${unit}\" @ONLY)
  file(CHMOD \"\${unit}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
" COMPONENT window)

# The system service (jytqoaxd as the user JYT_GROUP), written the same way,
# below /lib as Debian 12 wants system units; its settings file beside it.
install(CODE "
  set(JYT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(JYT_GROUP ${JYT_GROUP})
  set(JYT_SYSTEM_SOCKET ${JYT_SYSTEM_SOCKET})
  set(unit \"\$ENV{DESTDIR}/lib/systemd/system/${JYT_PKG}.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${JYT_LINUX_DIR}/system.service.in\" \"\${unit}\" @ONLY)
  file(CHMOD \"\${unit}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
" COMPONENT daemon)
install(FILES ${JYT_LINUX_DIR}/jytqoax.conf DESTINATION /etc/jytqoax COMPONENT daemon)
file(WRITE ${JYT_GEN_DIR}/conffiles "/etc/jytqoax/jytqoax.conf\n")

# The system unit passes systemd-analyze verify and scores an exposure of
# at most 4.0 (scripts/check-unit.sh; label package).
if(EXISTS /usr/bin/systemd-analyze)
  add_test(NAME system_unit COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-unit.sh ${JYT_LINUX_DIR}/system.service.in
                                    $<TARGET_FILE:jytqoaxd>)
  set_tests_properties(system_unit PROPERTIES LABELS "core;package")
endif()
# jytqoaxd links and loads no Qt library.
add_test(NAME daemon_without_qt COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-no-qt.sh $<TARGET_FILE:jytqoaxd>)
set_tests_properties(daemon_without_qt PROPERTIES LABELS core)

# The Debian packages. jytqoaxd's postinst creates the system group and user
# JYT_GROUP and gives the installed helper to the group (root:JYT_GROUP 0754,
# a statoverride) with CAP_NET_RAW; its postrm takes all of it back on purge.
set(JYT_PKG_HELPER /usr/${CMAKE_INSTALL_LIBEXECDIR}/${JYT_PKG}/jyt-arp-helper)
foreach(script postinst postrm prerm)
  configure_file(${JYT_LINUX_DIR}/${script}.in ${JYT_GEN_DIR}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL daemon lab)
if(TARGET JytQoax)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_PACKAGE_NAME ${JYT_PKG})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR JYT)
set(CPACK_PACKAGE_CONTACT ${JYT_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manager for HDMI-over-Ethernet extenders and video walls")
set(jyt_about
"JytQoax finds the HDMI-over-Gigabit-Ethernet extenders (transmitters and
receivers) on the network interface you pick, gives each an IPv4 address
and reads and writes their settings. It composes video walls from the
receivers (grids with bezel correction, mirror groups and free layouts),
applies them, and exports and imports them.")
set(CPACK_PACKAGE_DESCRIPTION "${jyt_about}

This package holds the window program, its desktop integration, the user
guide and a systemd user service for the headless mode.")
set(jyt_no_homepage "")
if(JYT_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${JYT_HOMEPAGE})
else()
  # No page that serves nothing: the description says where to look instead,
  # and lintian is told that the missing Homepage field is meant.
  set(jyt_no_homepage "

Note: the project has no web site of its own yet; the user guide and the
control protocol are installed in /usr/share/doc/jytqoax.")
  string(APPEND CPACK_PACKAGE_DESCRIPTION "${jyt_no_homepage}")
  foreach(pkg ${JYT_PKG} jytqoaxd jytqoax-lab)
    file(WRITE ${JYT_GEN_DIR}/lintian-overrides-${pkg}
         "# The project has no web site yet; the description says so.\n${pkg}: no-homepage-field\n")
  endforeach()
  install(FILES ${JYT_GEN_DIR}/lintian-overrides-${JYT_PKG} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME ${JYT_PKG} COMPONENT window)
  install(FILES ${JYT_GEN_DIR}/lintian-overrides-jytqoaxd DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME jytqoaxd COMPONENT daemon)
  install(FILES ${JYT_GEN_DIR}/lintian-overrides-jytqoax-lab DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME jytqoax-lab COMPONENT lab)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${JYT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(jyt_same_daemon "jytqoaxd (= ${PROJECT_VERSION})")

# jytqoaxd: the server, jytq, the helper and the system service; no Qt. Not
# found by shlibdeps: the postinst needs adduser and setcap.
set(CPACK_DEBIAN_DAEMON_PACKAGE_NAME jytqoaxd)
set(CPACK_DEBIAN_DAEMON_PACKAGE_DEPENDS "adduser, libcap2-bin")
# (cpack puts the summary above each package's description.)
set(CPACK_COMPONENT_DAEMON_DESCRIPTION "${jyt_about}

This package holds jytqoaxd, the program without windows and without Qt for
servers, with a systemd system service; the command-line tool jytq; and a
small ARP helper that alone holds CAP_NET_RAW, for the members of the group
jytqoax.")
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_EXTRA ${JYT_GEN_DIR}/postinst ${JYT_GEN_DIR}/prerm ${JYT_GEN_DIR}/postrm
                                               ${JYT_GEN_DIR}/conffiles)

# jytqoax: the window on jytqoaxd of the same version. The window needs a Qt
# platform plugin; xdg-open opens the web links.
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${JYT_PKG})
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "${jyt_same_daemon}, qt6-qpa-plugins")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "xdg-utils, fonts-dejavu-core")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

# jytqoax-lab: the simulator and the lab command; ip builds the namespaces.
set(CPACK_DEBIAN_LAB_PACKAGE_NAME jytqoax-lab)
set(CPACK_DEBIAN_LAB_PACKAGE_DEPENDS "${jyt_same_daemon}, iproute2")
set(CPACK_DEBIAN_LAB_PACKAGE_RECOMMENDS ${JYT_PKG})
set(CPACK_DEBIAN_LAB_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_LAB_DESCRIPTION "${jyt_about}

This package holds an extender simulator and jytqoax-lab, which builds a test
network of Linux network namespaces (never touching the machine's own
interfaces), runs simulated receivers and transmitters in it and starts
JytQoax there. It needs root.")
foreach(comp DAEMON LAB)
  string(APPEND CPACK_COMPONENT_${comp}_DESCRIPTION "${jyt_no_homepage}")
endforeach()

set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# cpack takes the release's time for every file and archive member.
file(WRITE ${JYT_GEN_DIR}/cpack-project.cmake
     "set(ENV{SOURCE_DATE_EPOCH} ${JYT_SOURCE_DATE_EPOCH})\n")
set(CPACK_PROJECT_CONFIG_FILE ${JYT_GEN_DIR}/cpack-project.cmake)
include(CPack)
