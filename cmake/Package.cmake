# The package for other projects: find_package(OneInstance) and link
# OneInstance::OneInstance, or pkg-config --cflags --libs oneinstance. All of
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
if(WIN32)
  set(PC_REQUIRES "")
  set(PC_LIBS "-loneinstance -loneinstance-platform -luser32 -lgdi32 -lkernel32 -lshell32")
else()
  set(PC_REQUIRES "gtk+-3.0 x11 x11-xcb xcb")
  set(PC_LIBS "-loneinstance -loneinstance-platform -loneinstance-win32-on-x11 -loneinstance-x11")
endif()
set(PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/oneinstance.pc.in ${CMAKE_BINARY_DIR}/oneinstance.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/oneinstance.pc DESTINATION ${pc_dir} COMPONENT library)
