# SPDX-License-Identifier: MIT
# anaf_install_program(<target> [QT_PLUGINS <imported plugin target>...]): the program into
# bin/ (component Runtime), when ANAF_INSTALL is on. On Windows the DLLs it loads go beside it
# at install time (cmake/DeployWindowsDlls.cmake), and its Qt plugins under bin/<plugin type>/, where Qt looks
# for them. install(TARGETS ... RUNTIME_DEPENDENCIES) is refused when cross-compiling and
# windeployqt does not exist on Linux, hence file(GET_RUNTIME_DEPENDENCIES) with objdump.
function(anaf_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 P "" "" "QT_PLUGINS")
  if(NOT ANAF_INSTALL)
    return()
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  if(NOT WIN32)
    return()
  endif()

  set(modules)
  foreach(plugin IN LISTS P_QT_PLUGINS)
    get_target_property(type ${plugin} QT_PLUGIN_TYPE)
    install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${CMAKE_INSTALL_BINDIR}/${type}
            COMPONENT Runtime)
    list(APPEND modules "${type}/$<TARGET_FILE_NAME:${plugin}>")
  endforeach()
  anaf_windows_dll_directories(directories)
  find_program(ANAF_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump objdump REQUIRED)
  install(CODE "
    set(ANAF_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(ANAF_PROGRAM \"$<TARGET_FILE_NAME:${target}>\")
    set(ANAF_MODULES \"${modules}\")
    set(ANAF_DLL_DIRECTORIES \"${directories}\")
    set(ANAF_DLL_INDEX \"${CMAKE_BINARY_DIR}/windows-dll-index\")
    set(ANAF_OBJDUMP \"${ANAF_OBJDUMP}\")
    set(ANAF_STRIP \"${CMAKE_STRIP}\")
    set(ANAF_SYSTEM_IMPORT_LIBS \"${ANAF_SYSTEM_IMPORT_LIBS}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/DeployWindowsDlls.cmake\")"
    COMPONENT Runtime)
endfunction()

# Where the DLLs come from: the bin/ (and lib/, where Debian puts zlib1.dll) folders of the prefixes the libraries were found in, and
# the compiler's own runtime (libstdc++, libgcc, winpthread).
function(anaf_windows_dll_directories out)
  set(directories)
  foreach(prefix IN LISTS CMAKE_PREFIX_PATH CMAKE_FIND_ROOT_PATH)
    list(APPEND directories ${prefix}/bin ${prefix}/lib)
  endforeach()
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}")
      get_filename_component(found_dir "${found}" DIRECTORY)
      list(APPEND directories ${found_dir})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES directories)
  set(${out} "${directories}" PARENT_SCOPE)
endfunction()

if(WIN32)
  # Windows' own DLLs are the names the compiler has an import library for (libkernel32.a).
  find_path(ANAF_SYSTEM_IMPORT_LIBS libkernel32.a
            PATHS /usr/${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32/lib ENV ANAF_MINGW_SYSROOT_LIB
            NO_CMAKE_FIND_ROOT_PATH)
endif()
