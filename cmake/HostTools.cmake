# The form compiler, the icon generator and the resource embedder run at build time. A cross build
# makes them in a native sub-build; FORMC, MKICON and EMBED name them, and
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

# Gives a target its resources: form resources (RCDATA name file ...), the
# icon MAINICON and, on Windows, the manifest. Windows compiles them with
# windres; Linux embeds them in the executable.
function(target_app_resources target)
  cmake_parse_arguments(R "" "ICON;MANIFEST" "RCDATA" ${ARGN})
  set(pairs ${R_RCDATA})
  set(files "")
  if(WIN32)
    set(rc_text "")
    while(pairs)
      list(POP_FRONT pairs name file)
      string(APPEND rc_text "${name} RCDATA \"${file}\"\n")
      list(APPEND files ${file})
    endwhile()
    if(R_MANIFEST)
      string(APPEND rc_text "1 24 \"${R_MANIFEST}\"\n")
      list(APPEND files ${R_MANIFEST})
    endif()
    if(R_ICON)
      string(APPEND rc_text "MAINICON ICON \"${R_ICON}\"\n")
      list(APPEND files ${R_ICON})
    endif()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    file(GENERATE OUTPUT ${rc} CONTENT "${rc_text}")
    set_source_files_properties(${rc} PROPERTIES GENERATED ON OBJECT_DEPENDS "${files}")
    target_sources(${target} PRIVATE ${rc})
  else()
    set(args "")
    while(pairs)
      list(POP_FRONT pairs name file)
      list(APPEND args ${name} ${file})
      list(APPEND files ${file})
    endwhile()
    if(R_ICON)
      list(APPEND args MAINICON ${R_ICON})
      list(APPEND files ${R_ICON})
    endif()
    set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
    add_custom_command(OUTPUT ${cpp}
      COMMAND ${EMBED} ${cpp} ${args}
      DEPENDS ${files} host_tools
      COMMENT "Embedding the resources of ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${cpp})
  endif()
  add_dependencies(${target} form_resources)
endfunction()
