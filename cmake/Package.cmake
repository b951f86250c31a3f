# SPDX-License-Identifier: MIT
# The package knows the Qt helpers only where they were built (Qt found).
if(NOT TARGET oneinstance_qt5)
  set(ONEINSTANCE_QT5 OFF)
endif()
if(NOT TARGET oneinstance_qt6)
  set(ONEINSTANCE_QT6 OFF)
endif()

# The package for other projects: find_package(OneInstance COMPONENTS ...)
# and link OneInstance::Core, a helper (OneInstance::Gtk3, ...) or
# OneInstance::OneInstance,
# or pkg-config --cflags --libs oneinstance-core, oneinstance-gtk3 (Linux) or
# oneinstance. Two install components: "library" (the library, its helpers,
# the C header, this package, pkg-config files, the examples and the API
# reference) and "platform" (the component platform: TOneInstance, its
# headers, libraries and build tools); the application is "application".
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/OneInstance)
set(ONEINSTANCE_TOOLS_DIR ${CMAKE_INSTALL_LIBEXECDIR}/OneInstance)
install(EXPORT OneInstanceTargets NAMESPACE OneInstance:: DESTINATION ${package_dir}
  COMPONENT ${ONEINSTANCE_DEV_COMPONENT})
get_property(helper_exports GLOBAL PROPERTY ONEINSTANCE_HELPER_EXPORTS)
foreach(helper IN LISTS helper_exports)
  oneinstance_components(${helper} runtime dev)
  install(EXPORT OneInstance${helper}Targets NAMESPACE OneInstance:: DESTINATION ${package_dir} COMPONENT ${dev})
endforeach()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OneInstanceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OneInstanceConfig.cmake INSTALL_DESTINATION ${package_dir}
  PATH_VARS ONEINSTANCE_TOOLS_DIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OneInstanceConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OneInstanceConfig.cmake ${PROJECT_BINARY_DIR}/OneInstanceConfigVersion.cmake
  DESTINATION ${package_dir} COMPONENT ${ONEINSTANCE_DEV_COMPONENT})
if(ONEINSTANCE_PLATFORM)
  install(EXPORT OneInstancePlatformTargets NAMESPACE OneInstance:: DESTINATION ${package_dir} COMPONENT platform)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/OneInstanceResources.cmake DESTINATION ${package_dir} COMPONENT platform)
endif()

# pkg-config. A static library's Libs list the archives in link order and
# Requires what they need; a shared one's name the library alone. The prefix
# is found from the file's own place, so an install with --prefix elsewhere
# still works.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix /prefix/${pc_dir} /prefix)
set(PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
set(PC_CFLAGS "")
if(BUILD_SHARED_LIBS)
  set(PC_CFLAGS " -DONEINSTANCE_SHARED")
  set(PC_CORE_LIBS "-loneinstance-core")
elseif(WIN32)
  set(PC_CORE_LIBS "-loneinstance-core -lstdc++ -luser32 -lcomctl32 -lshell32 -ladvapi32")
else()
  # A static C++ library: a C program links it with its C compiler, which
  # does not add the C++ runtime, so it is named here and not in
  # Libs.private (--libs without --static would leave it out).
  set(PC_CORE_LIBS "-loneinstance-core -lstdc++")
endif()
set(pc_files oneinstance-core)
if(ONEINSTANCE_GTK3)
  list(APPEND pc_files oneinstance-gtk3)
endif()
if(ONEINSTANCE_GTK4)
  list(APPEND pc_files oneinstance-gtk4)
endif()
if(TARGET oneinstance_qt5 AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/oneinstance-qt5.pc.in)
  list(APPEND pc_files oneinstance-qt5)
endif()
if(TARGET oneinstance_qt6)
  list(APPEND pc_files oneinstance-qt6)
  if(WIN32)
    set(PC_QT6_REQUIRES "Qt6Widgets oneinstance-core")
  else()
    set(PC_QT6_REQUIRES "Qt6Widgets xcb oneinstance-core")
  endif()
endif()
foreach(pc IN LISTS pc_files)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  # oneinstance-gtk3 with the GTK 3 helper's development files, and so on.
  string(REGEX REPLACE "^oneinstance-" "" part ${pc})
  if(part STREQUAL "core")
    set(part Core)
  endif()
  string(REGEX REPLACE "^gtk" "Gtk" part ${part})
  string(REGEX REPLACE "^qt" "Qt" part ${part})
  oneinstance_components(${part} runtime dev)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${pc_dir} COMPONENT ${dev})
endforeach()

# The component, oneinstance, is built on the guard, oneinstance-core.
if(ONEINSTANCE_PLATFORM)
  if(WIN32)
    set(PC_REQUIRES "oneinstance-core")
    set(PC_LIBS "-loneinstance -loneinstance-platform -luser32 -lgdi32 -lkernel32 -lshell32")
  else()
    set(PC_REQUIRES "gtk+-3.0 x11 x11-xcb xcb oneinstance-core")
    set(PC_LIBS "-loneinstance -loneinstance-platform -loneinstance-win32-on-x11 -loneinstance-x11")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/oneinstance.pc.in ${PROJECT_BINARY_DIR}/oneinstance.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/oneinstance.pc DESTINATION ${pc_dir} COMPONENT platform)
endif()

# The Windows consumer's cross build: this toolchain file, installed.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake DESTINATION ${package_dir}
    COMPONENT ${ONEINSTANCE_DEV_COMPONENT})
endif()

# What the library component's install needs built, for a build tree that
# made only the application (./run): cmake --build DIR --target
# oneinstance-library (and oneinstance-platform for the platform component).
set(library_targets oneinstance_core)
foreach(t oneinstance_gtk3 oneinstance_gtk4 oneinstance_qt5 oneinstance_qt6 oneinstance_docs)
  if(TARGET ${t})
    list(APPEND library_targets ${t})
  endif()
endforeach()
add_custom_target(oneinstance-library DEPENDS ${library_targets})
if(ONEINSTANCE_PLATFORM)
  add_custom_target(oneinstance-platform DEPENDS one_instance host_tools)
endif()

# cmake --build BUILD --target uninstall: what the latest install put in
# place goes, and the folders of ours alone with it.
# The DESTDIR of the latest install, which its manifest does not name.
set(destdir_file ${PROJECT_BINARY_DIR}/install_destdir.txt)
set(record_destdir "file(WRITE \"${destdir_file}\" \"\$ENV{DESTDIR}\")")
if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.21)
  install(CODE "${record_destdir}" ALL_COMPONENTS)
else()
  install(CODE "${record_destdir}")
endif()
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt -DDESTDIR_FILE=${destdir_file}
          "-DOURS=${CMAKE_INSTALL_INCLUDEDIR}/OneInstance|${package_dir}|${CMAKE_INSTALL_DATADIR}/doc/[^/]*oneinstance[^/]*|${ONEINSTANCE_TOOLS_DIR}|lib/python3/dist-packages/oneinstance"
          -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
  COMMENT "Removing what was installed"
  VERBATIM)
