# SPDX-License-Identifier: MIT
# The form compiler, the icon generator and the resource embedder run at build time. A cross build
# makes them in a native sub-build; FORMC, MKICON and EMBED name them, and
# host_tools is the target to depend on.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(host_dir ${PROJECT_BINARY_DIR}/host-tools)
  ExternalProject_Add(host_tools_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${host_dir}/formc ${host_dir}/mkicon ${host_dir}/embed)
  set(FORMC ${host_dir}/formc)
  set(MKICON ${host_dir}/mkicon)
  set(EMBED ${host_dir}/embed)
  add_custom_target(host_tools DEPENDS host_tools_build)
else()
  add_subdirectory(tools)
  set(FORMC $<TARGET_FILE:formc>)
  set(MKICON $<TARGET_FILE:mkicon>)
  set(EMBED $<TARGET_FILE:embed>)
  add_custom_target(host_tools DEPENDS formc mkicon embed)
endif()

# Our own targets use the package's resource step, with the tools made here.
set(ONEINSTANCE_FORMC ${FORMC})
set(ONEINSTANCE_EMBED ${EMBED})
set(ONEINSTANCE_TOOLS_TARGET host_tools)
# The form and icon of the shell, used by executables in other folders too.
set(ONEINSTANCE_RESOURCE_TARGETS form_resources)
include(${CMAKE_CURRENT_LIST_DIR}/OneInstanceResources.cmake)

# The package carries the tools for applications of others, for the same
# build machine. A cross build's tools come from its native sub-build.
set(ONEINSTANCE_TOOLS_DIR ${CMAKE_INSTALL_LIBEXECDIR}/OneInstance)
if(CMAKE_CROSSCOMPILING)
  install(PROGRAMS ${host_dir}/formc DESTINATION ${ONEINSTANCE_TOOLS_DIR} COMPONENT platform)
else()
  install(TARGETS formc embed RUNTIME DESTINATION ${ONEINSTANCE_TOOLS_DIR} COMPONENT platform)
endif()
