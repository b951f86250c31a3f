# The CMake package: find_package(OneInstance) and link OneInstance::OneInstance.
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/OneInstance)
install(EXPORT OneInstanceTargets NAMESPACE OneInstance:: DESTINATION ${package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OneInstanceConfig.cmake.in
  ${CMAKE_BINARY_DIR}/OneInstanceConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OneInstanceConfigVersion.cmake
  VERSION 1.0.0 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/OneInstanceConfig.cmake ${CMAKE_BINARY_DIR}/OneInstanceConfigVersion.cmake
  DESTINATION ${package_dir})
