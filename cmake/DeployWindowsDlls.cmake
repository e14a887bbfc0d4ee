# SPDX-License-Identifier: MIT
# Run at install time (cmake/InstallProgram.cmake sets the ANAF_* variables): copies every DLL
# that ANAF_PROGRAM and its ANAF_MODULES (paths under ANAF_BINDIR) load beside the program.
# A DLL found nowhere is an error unless it is Windows' own.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${ANAF_OBJDUMP}")

# CMake looks a Windows DLL up by its name in lower case, which a Linux file system does not
# match with Qt6Core.dll: the search goes through links named in lower case
# (ANAF_DLL_INDEX), and the real files are installed.
file(REMOVE_RECURSE "${ANAF_DLL_INDEX}")
file(MAKE_DIRECTORY "${ANAF_DLL_INDEX}")
foreach(directory IN LISTS ANAF_DLL_DIRECTORIES)
  file(GLOB anaf_dlls "${directory}/*.dll")
  foreach(dll IN LISTS anaf_dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" name)
    if(NOT EXISTS "${ANAF_DLL_INDEX}/${name}")
      file(CREATE_LINK "${dll}" "${ANAF_DLL_INDEX}/${name}" SYMBOLIC)
    endif()
  endforeach()
endforeach()

set(anaf_modules)
foreach(module IN LISTS ANAF_MODULES)
  list(APPEND anaf_modules "${ANAF_BINDIR}/${module}")
endforeach()
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${ANAF_BINDIR}/${ANAF_PROGRAM}"
  MODULES ${anaf_modules}
  DIRECTORIES "${ANAF_DLL_INDEX}"
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
  RESOLVED_DEPENDENCIES_VAR anaf_resolved
  UNRESOLVED_DEPENDENCIES_VAR anaf_unresolved
  CONFLICTING_DEPENDENCIES_PREFIX anaf_conflict)
# A DLL found twice is one another program has already put beside itself (the program's own
# folder is searched first): that copy stays.
foreach(name IN LISTS anaf_conflict_FILENAMES)
  list(GET anaf_conflict_${name} 0 first)
  if(NOT EXISTS "${ANAF_BINDIR}/${name}" AND NOT first MATCHES "^${ANAF_BINDIR}/")
    list(APPEND anaf_resolved "${first}")
  endif()
endforeach()
foreach(name IN LISTS anaf_unresolved)
  string(TOLOWER "${name}" stem)
  string(REGEX REPLACE "\\.dll$" "" stem "${stem}")
  if(NOT EXISTS "${ANAF_SYSTEM_IMPORT_LIBS}/lib${stem}.a")
    message(FATAL_ERROR "${ANAF_PROGRAM} needs ${name}, found in none of: ${ANAF_DLL_DIRECTORIES}")
  endif()
endforeach()
set(anaf_files)
foreach(dll IN LISTS anaf_resolved)
  file(REAL_PATH "${dll}" real)
  list(APPEND anaf_files "${real}")
endforeach()
file(INSTALL ${anaf_files} DESTINATION "${ANAF_BINDIR}")
# The compiler's runtime comes with its debugging sections (libstdc++ alone is 23 MB).
if(ANAF_STRIP)
  foreach(file IN LISTS anaf_files)
    get_filename_component(name "${file}" NAME)
    execute_process(COMMAND "${ANAF_STRIP}" --strip-unneeded "${ANAF_BINDIR}/${name}")
  endforeach()
endif()
