# SPDX-License-Identifier: MIT
# Compiling forms and embedding resources into an executable: the build step
# of our own application, installed with the package for applications of
# others. It expects
#   ONEINSTANCE_FORMC             the form compiler (runs on the build machine)
#   ONEINSTANCE_EMBED             the resource embedder (Linux targets)
#   ONEINSTANCE_TOOLS_TARGET      a target that makes the tools, if any
#   ONEINSTANCE_EMBED_INCLUDE_DIR where an installed package keeps
#                                 EmbeddedResources.h, if not on the path already
#   ONEINSTANCE_RESOURCE_TARGETS  targets that make generated resources used
#                                 from other folders, if any
#
#   oneinstance_compile_form(OUT_VAR FORM.lfm RESOURCE_NAME)
# compiles a form's text into its binary form resource and names the file.
#
#   oneinstance_target_resources(TARGET [FORM NAME FORM.lfm ...]
#                                [RCDATA NAME FILE ...] [ICON FILE.ico]
#                                [MANIFEST FILE])
# gives TARGET its resources: forms compiled from their text (a form class
# TMyForm finds its resource under the name TMYFORM), files as they are, the
# icon MAINICON and, on Windows, the manifest. Windows compiles them with the
# resource compiler; Linux embeds them in the executable.
include_guard(GLOBAL)

function(oneinstance_compile_form out_var lfm resource_name)
  get_filename_component(lfm ${lfm} ABSOLUTE)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${resource_name}.bin)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${ONEINSTANCE_FORMC} ${lfm} ${bin}
    DEPENDS ${lfm} ${ONEINSTANCE_FORMC} ${ONEINSTANCE_TOOLS_TARGET}
    COMMENT "Compiling form ${resource_name}"
    VERBATIM)
  set(${out_var} ${bin} PARENT_SCOPE)
endfunction()

function(oneinstance_target_resources target)
  cmake_parse_arguments(R "" "ICON;MANIFEST" "FORM;RCDATA" ${ARGN})
  set(pairs ${R_RCDATA})
  set(forms ${R_FORM})
  while(forms)
    list(POP_FRONT forms name lfm)
    oneinstance_compile_form(bin ${lfm} ${name})
    list(APPEND pairs ${name} ${bin})
  endwhile()
  foreach(file_var R_ICON R_MANIFEST)
    if(${file_var})
      get_filename_component(${file_var} ${${file_var}} ABSOLUTE)
    endif()
  endforeach()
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
      COMMAND ${ONEINSTANCE_EMBED} ${cpp} ${args}
      DEPENDS ${files} ${ONEINSTANCE_EMBED} ${ONEINSTANCE_TOOLS_TARGET}
      COMMENT "Embedding the resources of ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${cpp})
    if(ONEINSTANCE_EMBED_INCLUDE_DIR)
      set_source_files_properties(${cpp} TARGET_DIRECTORY ${target} PROPERTIES INCLUDE_DIRECTORIES ${ONEINSTANCE_EMBED_INCLUDE_DIR})
    endif()
  endif()
  if(ONEINSTANCE_RESOURCE_TARGETS)
    add_dependencies(${target} ${ONEINSTANCE_RESOURCE_TARGETS})
  endif()
endfunction()
