# The form compiler and the icon generator run at build time. A cross build
# makes them in a native sub-build; FORMC and MKICON name them, and
# host_tools is the target to depend on.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
  ExternalProject_Add(host_tools_build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${host_dir}/formc ${host_dir}/mkicon)
  set(FORMC ${host_dir}/formc)
  set(MKICON ${host_dir}/mkicon)
  add_custom_target(host_tools DEPENDS host_tools_build)
else()
  add_subdirectory(tools)
  set(FORMC $<TARGET_FILE:formc>)
  set(MKICON $<TARGET_FILE:mkicon>)
  add_custom_target(host_tools DEPENDS formc mkicon)
endif()

# Compiles a form's text description into its binary form resource.
function(compile_form out_var lfm resource_name)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${resource_name}.bin)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${FORMC} ${lfm} ${bin}
    DEPENDS ${lfm} host_tools
    COMMENT "Compiling form ${resource_name}"
    VERBATIM)
  set(${out_var} ${bin} PARENT_SCOPE)
endfunction()
