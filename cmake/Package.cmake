# The package for other projects: find_package(OneInstance) and link
# OneInstance::Core, OneInstance::Gtk3 (Linux) or OneInstance::OneInstance,
# or pkg-config --cflags --libs oneinstance-core, oneinstance-gtk3 (Linux) or
# oneinstance. All of
# it is the "library" install component; the application is "application".
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/OneInstance)
install(EXPORT OneInstanceTargets NAMESPACE OneInstance:: DESTINATION ${package_dir} COMPONENT library)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OneInstanceConfig.cmake.in
  ${CMAKE_BINARY_DIR}/OneInstanceConfig.cmake INSTALL_DESTINATION ${package_dir}
  PATH_VARS ONEINSTANCE_TOOLS_DIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OneInstanceConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/OneInstanceConfig.cmake ${CMAKE_BINARY_DIR}/OneInstanceConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/OneInstanceResources.cmake
  DESTINATION ${package_dir} COMPONENT library)

# pkg-config: static libraries, so Libs lists them in link order and Requires
# carries what they need. The prefix is found from the file's own place, so
# an install with --prefix elsewhere still works.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix /prefix/${pc_dir} /prefix)
# The component, oneinstance, is built on the guard, oneinstance-core; a
# program of another toolkit takes oneinstance-core, or oneinstance-gtk3.
if(WIN32)
  set(PC_REQUIRES "oneinstance-core")
  set(PC_LIBS "-loneinstance -loneinstance-platform -luser32 -lgdi32 -lkernel32 -lshell32")
  set(PC_CORE_LIBS "-loneinstance-core -lstdc++ -luser32 -lcomctl32 -lshell32 -ladvapi32")
else()
  set(PC_REQUIRES "gtk+-3.0 x11 x11-xcb xcb oneinstance-core")
  set(PC_LIBS "-loneinstance -loneinstance-platform -loneinstance-win32-on-x11 -loneinstance-x11")
  set(PC_CORE_LIBS "-loneinstance-core -lstdc++")
endif()
set(PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
set(pc_files oneinstance oneinstance-core)
if(NOT WIN32)
  list(APPEND pc_files oneinstance-gtk3)
endif()
foreach(pc IN LISTS pc_files)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${pc_dir} COMPONENT library)
endforeach()
