# SPDX-License-Identifier: MIT
# Debian packages of the library-only build, from its install components
# (cmake/Components.cmake), named as Debian names them:
#   liboneinstance-core2       the core's shared object (SONAME liboneinstance-core.so.2)
#   liboneinstance-dev         its headers and link, the CMake package, pkg-config, reference, examples
#   liboneinstance-gtk3-2 ...  each helper's shared object, depending on its toolkit
#   liboneinstance-gtk3-dev .. each helper's header, link, pkg-config and CMake targets
#   python3-oneinstance        the Python module
# Made with `cpack -G DEB` in a shared build (-DBUILD_SHARED_LIBS=ON) for
# /usr (-DCMAKE_INSTALL_PREFIX=/usr); `cpack -G TGZ` makes one tarball of it
# all. Dependencies on other packages come from the binaries (dpkg-shlibdeps);
# those between ours are exact versions.
set(deb_version ${PROJECT_VERSION})
set(CPACK_PACKAGE_NAME oneinstance)
set(CPACK_PACKAGE_VENDOR "The OneInstance developers")
set(CPACK_PACKAGE_CONTACT "The OneInstance developers <oneinstance@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one running copy of a program per user and name")
set(CPACK_PACKAGE_VERSION ${deb_version})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME oneinstance-${deb_version}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
# The tarball holds every component under one prefix; the packages one each.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${deb_version})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/oneinstance")
# Our own shared objects are found in the build tree, for the helpers'
# dependencies on the core.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/single_instance)

set(summary_core "one running copy of a program per user and name - shared library")
set(summary_dev "one running copy of a program per user and name - development files")
set(summary_python "one running copy of a program per user and name - Python module")
set(about "OneInstance decides in main(), before any window, whether this copy of a
 program is the first for its user and name; a later copy hands its command
 line, working folder and activation rights to the first one, and ends with
 the first copy's answer. It needs no toolkit, no bus and no display.")
set(exact "(= ${deb_version}-1)")

# What Debian wants of every package: its changelog, compressed as dpkg
# does; of a shared object's, the trigger that runs ldconfig once for all.
set(deb_dir ${PROJECT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${deb_dir})
string(TIMESTAMP deb_date "%a, %d %b %Y 00:00:00 +0000" UTC)
file(WRITE ${deb_dir}/changelog.Debian
  "oneinstance (${deb_version}-1) unstable; urgency=medium\n\n"
  "  * Packages of the library-only build, made with CPack.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${deb_date}\n")
find_program(ONEINSTANCE_GZIP gzip REQUIRED)
execute_process(COMMAND ${ONEINSTANCE_GZIP} -9nf ${deb_dir}/changelog.Debian RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "cannot compress ${deb_dir}/changelog.Debian")
endif()
file(WRITE ${deb_dir}/triggers "activate-noawait ldconfig\n")

set(components core dev)
get_property(helpers GLOBAL PROPERTY ONEINSTANCE_HELPER_EXPORTS)
foreach(helper IN LISTS helpers)
  string(TOLOWER ${helper} h)
  list(APPEND components ${h} ${h}-dev)
endforeach()
get_cmake_property(all_components COMPONENTS)
if("python" IN_LIST all_components)
  list(APPEND components python)
endif()
set(CPACK_COMPONENTS_ALL ${components})

# A component's package: NAME, SECTION, summary and what it depends on
# beyond what its binaries need.
macro(oneinstance_deb component name section summary depends)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${c}_DESCRIPTION "${summary}\n ${about}")
  set(CPACK_COMPONENT_${c}_DESCRIPTION "${summary}\n ${about}")
  if(NOT "${depends}" STREQUAL "")
    set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}")
  endif()
  # Each package carries the licence and the changelog where Debian looks
  # for them.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} RENAME copyright
          COMPONENT ${component})
  install(FILES ${deb_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
endmacro()

# A shared object's package: ldconfig by trigger (CPack's scripts call it
# too, which lintian only warns of).
macro(oneinstance_deb_library component)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_EXTRA ${deb_dir}/triggers)
endmacro()

oneinstance_deb(core liboneinstance-core${ONEINSTANCE_SOVERSION} libs "${summary_core}" "")
oneinstance_deb_library(core)
oneinstance_deb(dev liboneinstance-dev libdevel "${summary_dev}"
                "liboneinstance-core${ONEINSTANCE_SOVERSION} ${exact}")
# What each helper's pkg-config file and CMake targets require of a
# consumer's system (its Requires, and the Qt modules its targets name).
set(toolkit_dev_Gtk3 libgtk-3-dev)
set(toolkit_dev_Gtk4 libgtk-4-dev)
set(toolkit_dev_Qt5 "qtbase5-dev, libqt5x11extras5-dev, libxcb1-dev")
set(toolkit_dev_Qt6 "qt6-base-dev, libxcb1-dev")
foreach(helper IN LISTS helpers)
  string(TOLOWER ${helper} h)
  string(REGEX REPLACE "([0-9]+)$" " \\1" spaced ${helper})
  string(REPLACE "Gtk" "GTK" spaced ${spaced})
  set(runtime liboneinstance-${h}-${ONEINSTANCE_SOVERSION})
  oneinstance_deb(${h} ${runtime} libs "the single-instance library on ${spaced} - shared library"
                  "liboneinstance-core${ONEINSTANCE_SOVERSION} ${exact}")
  oneinstance_deb_library(${h})
  # Qt's headers refuse code that is not position-independent, and Qt's own
  # pkg-config files do not say so: ours does, which lintian takes for a
  # flag that does not belong there.
  if(h MATCHES "^qt")
    file(WRITE ${deb_dir}/${h}-dev.overrides
         "# -fPIC: Qt's headers refuse code that is not position-independent; Qt's .pc files do not say so.\n"
         "liboneinstance-${h}-dev: pkg-config-bad-directive -fPIC *\n")
    install(FILES ${deb_dir}/${h}-dev.overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME liboneinstance-${h}-dev COMPONENT ${h}-dev)
  endif()
  oneinstance_deb(${h}-dev liboneinstance-${h}-dev libdevel "the single-instance library on ${spaced} - development files"
                  "${runtime} ${exact}, liboneinstance-dev ${exact}, ${toolkit_dev_${helper}}")
endforeach()
if("python" IN_LIST components)
  oneinstance_deb(python python3-oneinstance python "${summary_python}"
                  "liboneinstance-core${ONEINSTANCE_SOVERSION} ${exact}, python3")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
endif()

include(CPack)
