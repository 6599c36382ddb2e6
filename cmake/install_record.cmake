# Run by cmake --install, with STEP "folders" before it writes the first
# file and "files" after the last: what uninstall.cmake may take away again.
#
# folders: each folder of FOLDERS (under the prefix, and DESTDIR) that is not
# there yet, with its parents that are not, never DESTDIR itself or above,
# added to BUILD/install_folders.txt. A folder that was there before the
# first install is never one of them; an install over an earlier one keeps
# what the earlier one made.
# files: the files this install wrote, as its install_manifest.txt has
# them (without DESTDIR), in BUILD/install_files.txt, which cpack's install
# does not overwrite as it does the manifest.
set(stage "")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  get_filename_component(stage "$ENV{DESTDIR}" ABSOLUTE)
  # cpack's own stage, in the build folder, is nobody's to uninstall.
  string(FIND "${stage}/" "${BUILD}/" inside)
  if(inside EQUAL 0)
    return()
  endif()
endif()

if(STEP STREQUAL "files")
  string(REPLACE ";" "\n" files "${CMAKE_INSTALL_MANIFEST_FILES}")
  file(WRITE "${BUILD}/install_files.txt" "${files}\n")
  return()
endif()

set(made "")
if(EXISTS "${BUILD}/install_folders.txt")
  file(STRINGS "${BUILD}/install_folders.txt" made)
endif()
foreach(folder IN LISTS FOLDERS)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  get_filename_component(folder "$ENV{DESTDIR}${folder}" ABSOLUTE)
  while(NOT IS_DIRECTORY "${folder}" AND NOT folder STREQUAL stage AND NOT folder MATCHES "^/?$")
    list(APPEND made "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
if(made)
  list(REMOVE_DUPLICATES made)
  string(REPLACE ";" "\n" made "${made}")
  file(WRITE "${BUILD}/install_folders.txt" "${made}\n")
endif()
