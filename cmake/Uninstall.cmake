# SPDX-License-Identifier: MIT
# cmake --build BUILD --target uninstall: removes what the latest install of
# BUILD put in place (install_manifest.txt), under the DESTDIR it was
# installed with (install_destdir.txt), and then the folders that are ours
# alone once they are empty. Run by the uninstall target with MANIFEST,
# DESTDIR_FILE and OURS set.
cmake_minimum_required(VERSION 3.16)
# Never into a folder through a link: what lies behind it is not ours.
cmake_policy(SET CMP0009 NEW)
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (install first)")
endif()
# The manifest names files without the DESTDIR they went to: the same one, or
# files of a live system would go.
set(installed_destdir "")
if(EXISTS "${DESTDIR_FILE}")
  file(READ "${DESTDIR_FILE}" installed_destdir)
endif()
if(NOT "$ENV{DESTDIR}" STREQUAL "${installed_destdir}")
  message(FATAL_ERROR "The install went to DESTDIR \"${installed_destdir}\", and this is \"$ENV{DESTDIR}\": "
                      "uninstall with the DESTDIR the install had")
endif()
file(STRINGS "${MANIFEST}" files)
set(failed "")
set(removed 0)
foreach(file IN LISTS files)
  set(path "$ENV{DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
      list(APPEND failed "${path}")
    else()
      math(EXPR removed "${removed} + 1")
    endif()
  endif()
endforeach()
# The folders of ours that held what was installed (OURS: patterns of
# them, relative to the prefix, |-separated), emptied deepest first; a folder
# someone else also uses keeps what is theirs, and a link is left as it is.
string(REPLACE "|" ";" OURS "${OURS}")
set(roots "")
foreach(file IN LISTS files)
  foreach(pattern IN LISTS OURS)
    if(file MATCHES "^(.*/${pattern})/")
      list(APPEND roots "$ENV{DESTDIR}${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES roots)
foreach(root IN LISTS roots)
  if(NOT IS_DIRECTORY "${root}" OR IS_SYMLINK "${root}")
    continue()
  endif()
  file(GLOB_RECURSE inside LIST_DIRECTORIES true "${root}/*")
  list(SORT inside ORDER DESCENDING)
  foreach(d IN LISTS inside ITEMS "${root}")
    if(IS_DIRECTORY "${d}" AND NOT IS_SYMLINK "${d}")
      file(GLOB left "${d}/*" "${d}/.*")
      if(NOT left)
        # Empty, and a folder itself: nothing else goes with it.
        file(REMOVE_RECURSE "${d}")
      endif()
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "Could not remove: ${failed}")
endif()
message(STATUS "Uninstalled ${removed} files")
