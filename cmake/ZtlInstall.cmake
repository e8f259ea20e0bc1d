# What `cmake --install` puts where, and the Debian package (CPack) made of it.
#
#   <prefix>/lib/<arch>/ztl-configurator/  ztl-configurator and libuiboxlib.so, side by side:
#                                          the program loads the library from its own folder
#   <prefix>/bin/                          ztl-configurator (a link to the above), ztl-sim,
#                                          ztl-cli
#   <prefix>/share/applications/           ztl-configurator.desktop (the menu entry)
#   <prefix>/share/icons/hicolor/          the icon: scalable SVG and the PNG sizes it is drawn in
#   <prefix>/lib/udev/rules.d/             the rule for the module's USB serial port
#   <prefix>/share/doc/ztl-configurator/   copyright, changelog.gz, guide/ (the user's guide,
#                                          Markdown and pictures, opened by F1)
#   <prefix>/share/man/man1/               ztl-configurator.1.gz, ztl-sim.1.gz, ztl-cli.1.gz
#
# The Russian translations of Qt's own dialogs that the program loads come from Qt's
# translations folder; the package depends on Debian's qt6-translations-l10n for them.

set(ZTL_USB_VENDOR_ID "1209" CACHE STRING
    "USB vendor ID of the module's serial port, 4 hex digits (udev rule)")
set(ZTL_USB_PRODUCT_ID "0001" CACHE STRING
    "USB product ID of the module's serial port, 4 hex digits (udev rule)")
set(ZTL_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule is installed, relative to the install prefix")
foreach(id ZTL_USB_VENDOR_ID ZTL_USB_PRODUCT_ID)
    string(TOLOWER "${${id}}" ${id}_LOWER)
    if(NOT ${id}_LOWER MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
        message(FATAL_ERROR "${id} must be 4 hex digits, as lsusb shows it (got '${${id}}')")
    endif()
endforeach()

set(ZTL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZTL_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

# The programs.
if(TARGET ztl-configurator)
    install(TARGETS ztl-configurator RUNTIME DESTINATION ${ZTL_INSTALL_PROGRAM_DIR})
    if(NOT ZTL_INSTALL_PROGRAM_DIR STREQUAL CMAKE_INSTALL_BINDIR)
        # Started through the link, the program still sees its own folder (the link's target).
        file(RELATIVE_PATH ztl_program_link_target /prefix/${CMAKE_INSTALL_BINDIR}
             /prefix/${ZTL_INSTALL_PROGRAM_DIR}/ztl-configurator)
        install(CODE "
            set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
            file(MAKE_DIRECTORY \"\${bin}\")
            message(STATUS \"Installing: \${bin}/ztl-configurator -> ${ztl_program_link_target}\")
            file(CREATE_LINK \"${ztl_program_link_target}\" \"\${bin}/ztl-configurator\" SYMBOLIC)")
    endif()
endif()
if(TARGET uiboxlib)
    install(TARGETS uiboxlib
            LIBRARY DESTINATION ${ZTL_INSTALL_PROGRAM_DIR}
            RUNTIME DESTINATION ${ZTL_INSTALL_PROGRAM_DIR})
endif()
foreach(tool ztl-sim ztl-cli)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# The menu entry and its icon. The PNG files are drawn by the program's own icon code.
install(FILES ${ZTL_PACKAGING_DIR}/ztl-configurator.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZTL_PACKAGING_DIR}/icons/ztl-configurator.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
if(TARGET ztl-icon)
    install(CODE "
        set(icons \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor\")
        message(STATUS \"Installing: \${icons}/<n>x<n>/apps/ztl-configurator.png\")
        execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env QT_QPA_PLATFORM=offscreen
                                ASAN_OPTIONS=detect_leaks=0
                                \"$<TARGET_FILE:ztl-icon>\" \"\${icons}\"
                        RESULT_VARIABLE result)
        if(result)
            message(FATAL_ERROR \"ztl-icon failed: \${result}\")
        endif()")
endif()

# The udev rule for the module's USB serial port.
if(UNIX AND NOT APPLE)
    configure_file(${ZTL_PACKAGING_DIR}/60-ztl-configurator.rules.in
                   ${ZTL_PACKAGING_OUT}/60-ztl-configurator.rules @ONLY)
    install(FILES ${ZTL_PACKAGING_OUT}/60-ztl-configurator.rules
            DESTINATION ${ZTL_UDEV_RULES_DIR})
endif()

# Package metadata.
set(ZTL_PACKAGE_MAINTAINER "${ZTL_MAKER_COMPANY} <${ZTL_MAKER_EMAIL}>")
string(TIMESTAMP ZTL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP ZTL_PACKAGE_YEAR "%Y" UTC)
configure_file(${ZTL_PACKAGING_DIR}/copyright.in ${ZTL_PACKAGING_OUT}/copyright @ONLY)
install(FILES ${ZTL_PACKAGING_OUT}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ztl-configurator)
configure_file(${ZTL_PACKAGING_DIR}/changelog.in ${ZTL_PACKAGING_OUT}/changelog @ONLY)
# Manual pages and the changelog are installed compressed, as Debian has them.
find_program(ZTL_GZIP gzip)
function(ztl_install_gzipped file destination)
    get_filename_component(name ${file} NAME)
    if(ZTL_GZIP)
        execute_process(COMMAND ${ZTL_GZIP} -n -9 -c ${file}
                        OUTPUT_FILE ${ZTL_PACKAGING_OUT}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
        install(FILES ${ZTL_PACKAGING_OUT}/${name}.gz DESTINATION ${destination})
    else()
        install(FILES ${file} DESTINATION ${destination})
    endif()
endfunction()
ztl_install_gzipped(${ZTL_PACKAGING_OUT}/changelog ${CMAKE_INSTALL_DATADIR}/doc/ztl-configurator)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/guide/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ztl-configurator/guide
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
if(UNIX)
    ztl_install_gzipped(${ZTL_PACKAGING_DIR}/man/ztl-configurator.1 ${CMAKE_INSTALL_MANDIR}/man1)
    ztl_install_gzipped(${ZTL_PACKAGING_DIR}/man/ztl-sim.1 ${CMAKE_INSTALL_MANDIR}/man1)
    ztl_install_gzipped(${ZTL_PACKAGING_DIR}/man/ztl-cli.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ztl-configurator)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${ZTL_MAKER_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${ZTL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for ZTL discrete-signal modules")
# The long description is set in packaging/cpack_options.cmake.in, read by cpack.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZTL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${ZTL_MAKER_WEBSITE}")
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins and the
# translations the program loads at run time are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# The window's fonts (Tahoma, Courier New look-alikes).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
configure_file(${ZTL_PACKAGING_DIR}/cpack_options.cmake.in ${ZTL_PACKAGING_OUT}/cpack_options.cmake
               @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${ZTL_PACKAGING_OUT}/cpack_options.cmake)
include(CPack)
