# SPDX-License-Identifier: GPL-3.0-or-later
# Debian packages through CPack, from this build tree (scripts/package.sh):
#   bramblet-cli  the command line, its helpers and the boot service's files;
#                 needs only Qt Core (and systemd for the boot service)
#   bramblet      the window, its password dialog and polkit helper
# each with a -dbgsym package holding the debug symbols split off the stripped
# programs. CPack packs the tree that "cmake --install" makes, so the packages
# hold exactly what an install from this build does, without a second build.
set(BRAMBLET_DEB_RELEASE 1)
set(BRAMBLET_DEB_VERSION ${PROJECT_VERSION}-${BRAMBLET_DEB_RELEASE})
set(BRAMBLET_MAINTAINER "Bramblet maintainers <maintainers@bramblet.example.org>")

set(components cli)
if(NOT BRAMBLET_CLI_ONLY)
    list(APPEND components window)
endif()

# Each package's /usr/share/doc: the copyright and the compressed changelog.
set(doc_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${doc_out}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${doc_out}/changelog.Debian.gz
    COMMAND sh -c "gzip -n -9 -c \"$1\" >\"$2\"" sh ${doc_out}/changelog.Debian
            ${doc_out}/changelog.Debian.gz
    DEPENDS ${doc_out}/changelog.Debian VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${doc_out}/changelog.Debian.gz)
foreach(component ${components})
    if(component STREQUAL "cli")
        set(package bramblet-cli)
    else()
        set(package bramblet)
    endif()
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${doc_out}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# Reproducible packing: every date in the packages is SOURCE_DATE_EPOCH, by
# default the changelog's (else the last commit's), so that two packings of
# one tree are the same bytes; cpack reads it from its environment. After
# packing, packaging/finish-packages.sh mends what CPack leaves: the -dbgsym
# packages' md5sums and documentation, and modes the packer's umask gave.
execute_process(COMMAND dpkg-parsechangelog -l ${doc_out}/changelog.Debian -S Timestamp
    OUTPUT_VARIABLE BRAMBLET_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT BRAMBLET_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE BRAMBLET_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
file(CONFIGURE OUTPUT ${doc_out}/cpack-project.cmake CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND "@BRAMBLET_SOURCE_DATE_EPOCH@" MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "@BRAMBLET_SOURCE_DATE_EPOCH@")
endif()
]] @ONLY)
file(CONFIGURE OUTPUT ${doc_out}/cpack-post-build.cmake CONTENT [[
execute_process(COMMAND "@CMAKE_SOURCE_DIR@/packaging/finish-packages.sh" ${CPACK_PACKAGE_FILES}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the packages could not be finished (${status})")
endif()
]] @ONLY)
# The folders cpack stages are made under the packer's umask (022 gives 0755,
# 027 0750): each is made 0755 before packing, so the packages are the same
# and usable whoever packs them.
file(CONFIGURE OUTPUT ${doc_out}/cpack-pre-build.cmake CONTENT [[
execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -type d -exec chmod 0755 {} +
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the staged folders could not be made 0755 (${status})")
endif()
]] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${doc_out}/cpack-project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${doc_out}/cpack-pre-build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${doc_out}/cpack-post-build.cmake)

# cpack would otherwise first build "all" (its preinstall step), which takes
# minutes of up-to-date checks on a busy machine; package.sh and the boot test
# build before they pack, and "cmake --install" never builds anyway.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
# The packages' folders are 0755 whatever the umask of whoever packs them
# (CPack copies the staging tree's modes into the package, and dpkg makes the
# folders with them).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_NAME bramblet)
set(CPACK_PACKAGE_VENDOR "Bramblet")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BRAMBLET_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BRAMBLET_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRAMBLET_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE bramblet)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped programs, their symbols in bramblet(-cli)-dbgsym (needs -g: RelWithDebInfo).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME bramblet-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "systemd")
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "sudo")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "virtualbox")
# The first line is the synopsis; CPack indents the rest and marks empty lines.
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "command line to make VirtualBox machines start at boot
bramblet-cli lists the host's users and their VirtualBox machines, switches
a stopped machine's autostart, start delay and stop type, keeps VirtualBox's
autostart policy (/etc/vbox/autostart.cfg), and installs or removes a systemd
boot service that starts the machines when the host boots and stops them
when it shuts down. doctor says whether each machine will start, and why not.

This package holds the command line and its helpers; it needs no graphical
libraries. The window is in the package bramblet.")
# CPack takes the maintainer scripts by their Debian names.
set(cli_scripts)
foreach(script postinst prerm postrm)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/bramblet-cli.${script} ${doc_out}/cli/${script}
                   COPYONLY)
    list(APPEND cli_scripts ${doc_out}/cli/${script})
endforeach()
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA ${cli_scripts})
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME bramblet)
# Qt's platform plugins come only as a Recommends of its GUI library; the
# window and its password dialog cannot open without one.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "bramblet-cli (= ${BRAMBLET_DEB_VERSION}), qt6-qpa-plugins")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "window to choose which VirtualBox machines start at boot
Bramblet shows every user of the computer with that user's VirtualBox
machines and their autostart settings. An administrator switches autostart
and the start delay of a stopped machine, keeps the autostart policy and
installs or removes the boot service that starts the machines at boot.

Administrator rights come through polkit (pkexec) in a desktop session, or
through sudo with Bramblet's own password dialog.")

include(CPack)
