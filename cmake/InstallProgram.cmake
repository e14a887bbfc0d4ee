# SPDX-License-Identifier: MIT
# anaf_install_program(<target>): the program into bin/ (component Runtime). On Windows the
# DLLs it loads (curl, ICU, libzip, ... from vcpkg) go beside it, the system's own left out;
# Qt's are collected by windeployqt (gui/CMakeLists.txt).
function(anaf_install_program target)
  if(WIN32)
    install(TARGETS ${target} RUNTIME_DEPENDENCIES
              PRE_EXCLUDE_REGEXES "api-ms-.*" "ext-ms-.*" "^Qt6.*"
              POST_EXCLUDE_REGEXES ".*[Ss]ystem32/.*\\.dll"
              DIRECTORIES $<TARGET_FILE_DIR:${target}>
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  endif()
endfunction()
