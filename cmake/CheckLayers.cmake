# Checks that the program's folders depend on one another one way only, by what their sources
# include, and that no folder but src/ui defines members of the main window.
#
#   cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
#
# A folder may include the headers of its own folder and of folders in lower layers, never of
# its own layer or above. Folders not listed (tests, bench) are not checked.

set(layers
  "platform"
  "settings|support"
  "store"
  "multiuser"
  "tree|codeview|attachments|search|dialogs"
  "ui|cli"
  "addin"
  "app")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The layer of each folder.
set(level 0)
foreach(layer IN LISTS layers)
  string(REPLACE "|" ";" folders "${layer}")
  foreach(f IN LISTS folders)
    set(level_${f} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

# The folder of a source: src/<folder>/..., or app/...
function(folder_of path out)
  if(path MATCHES "^src/([^/]+)/[^/]+$")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^app/[^/]+$")
    set(${out} "app" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Which folder each header belongs to.
file(GLOB headers RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*/*.h" "${SOURCE_DIR}/app/*.h")
foreach(h IN LISTS headers)
  folder_of("${h}" f)
  get_filename_component(name "${h}" NAME)
  if(DEFINED owner_${name})
    message(FATAL_ERROR "Two folders have a header named ${name}: ${owner_${name}} and ${f}")
  endif()
  set(owner_${name} ${f})
endforeach()

set(problems "")
file(GLOB sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/src/*/*.h" "${SOURCE_DIR}/src/*/*.cpp"
  "${SOURCE_DIR}/app/*.h" "${SOURCE_DIR}/app/*.cpp")
foreach(s IN LISTS sources)
  folder_of("${s}" from)
  if(NOT DEFINED level_${from})
    list(APPEND problems "${s}: the folder ${from} has no layer")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${s}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
    get_filename_component(name "${name}" NAME)
    if(NOT DEFINED owner_${name})
      continue() # not one of the folders' headers
    endif()
    set(to ${owner_${name}})
    if(NOT to STREQUAL from AND NOT level_${to} LESS level_${from})
      list(APPEND problems "${s} (${from}) includes ${name} (${to}): links must run downwards")
    endif()
  endforeach()
  # The main window's members are defined in src/ui only.
  if(NOT from STREQUAL "ui" AND s MATCHES "\\.cpp$")
    file(STRINGS "${SOURCE_DIR}/${s}" defs REGEX "^[^ \t/].*[^&]frmTarnwick::[A-Za-z_~]+[ \t]*\\(")
    foreach(line IN LISTS defs)
      list(APPEND problems "${s} defines a member of frmTarnwick: ${line}")
    endforeach()
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Layering problems:\n  ${text}")
endif()
list(LENGTH sources n)
message(STATUS "Layers checked: ${n} sources, links run one way")
