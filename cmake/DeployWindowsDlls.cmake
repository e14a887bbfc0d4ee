# SPDX-License-Identifier: MIT
# Run at install time (cmake/InstallProgram.cmake sets the ANAF_* variables): copies every DLL
# that ANAF_PROGRAM and its ANAF_MODULES (paths under ANAF_BINDIR) load beside the program.
# A DLL found nowhere is an error unless it is Windows' own.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${ANAF_OBJDUMP}")

set(anaf_modules)
foreach(module IN LISTS ANAF_MODULES)
  list(APPEND anaf_modules "${ANAF_BINDIR}/${module}")
endforeach()
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${ANAF_BINDIR}/${ANAF_PROGRAM}"
  MODULES ${anaf_modules}
  DIRECTORIES ${ANAF_DLL_DIRECTORIES}
  PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
  RESOLVED_DEPENDENCIES_VAR anaf_resolved
  UNRESOLVED_DEPENDENCIES_VAR anaf_unresolved)
foreach(name IN LISTS anaf_unresolved)
  string(TOLOWER "${name}" stem)
  string(REGEX REPLACE "\\.dll$" "" stem "${stem}")
  if(NOT EXISTS "${ANAF_SYSTEM_IMPORT_LIBS}/lib${stem}.a")
    message(FATAL_ERROR "${ANAF_PROGRAM} needs ${name}, found in none of: ${ANAF_DLL_DIRECTORIES}")
  endif()
endforeach()
file(INSTALL ${anaf_resolved} DESTINATION "${ANAF_BINDIR}")
