# cmake -P BUILD/uninstall.cmake, with the DESTDIR of the install if it had
# one: removes the files the last cmake --install from BUILD wrote
# (BUILD/install_files.txt, whose paths leave DESTDIR out, as its
# install_manifest.txt does), then, deepest first, those folders above them
# that the installs made (BUILD/install_folders.txt) and that are left
# empty. Nothing else: not a file the list does not name, nor a folder that
# was there before, nor one that holds anything.
cmake_minimum_required(VERSION 3.13)
set(written "${CMAKE_CURRENT_LIST_DIR}/install_files.txt")
set(record "${CMAKE_CURRENT_LIST_DIR}/install_folders.txt")
if(NOT EXISTS "${written}")
  message(FATAL_ERROR "No ${written}: nothing was installed from this build folder by cmake --install")
endif()
file(STRINGS "${written}" files)
set(made "")
if(EXISTS "${record}")
  file(STRINGS "${record}" made)
endif()

set(ours "")
foreach(file IN LISTS files)
  if(NOT IS_ABSOLUTE "${file}")
    continue()
  endif()
  get_filename_component(path "$ENV{DESTDIR}${file}" ABSOLUTE)
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  else()
    message(STATUS "Not there: ${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  while(folder IN_LIST made)
    list(APPEND ours "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()

# A folder sorts before the folders in it: reversed, they come first.
if(ours)
  list(REMOVE_DUPLICATES ours)
  list(SORT ours)
  list(REVERSE ours)
endif()
foreach(folder IN LISTS ours)
  # rmdir removes a folder only while it is empty.
  execute_process(COMMAND rmdir "${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(NOT failed)
    message(STATUS "Removing folder ${folder}")
  endif()
endforeach()

# What is gone is no longer anyone's to remove.
set(kept "")
foreach(folder IN LISTS made)
  if(IS_DIRECTORY "${folder}")
    list(APPEND kept "${folder}")
  endif()
endforeach()
if(kept)
  string(REPLACE ";" "\n" kept "${kept}")
  file(WRITE "${record}" "${kept}\n")
elseif(EXISTS "${record}")
  file(REMOVE "${record}")
endif()
