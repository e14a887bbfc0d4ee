# SPDX-License-Identifier: MIT
# CPack: a .deb on Linux (scripts/package.sh), an NSIS installer and a ZIP on Windows. Only the
# Runtime component goes in: the programs and their files, not the engine's library.
set(CPACK_PACKAGE_NAME verificare-cif)
set(CPACK_PACKAGE_VENDOR "The verificare-cif authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "check Romanian fiscal codes in ANAF's VAT-payer register")
# Lines of at most 80 characters, as Debian's long descriptions want them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Checks Romanian company fiscal codes (CUI/CIF) against the public VAT-payer"
  "register of ANAF, the Romanian tax administration. Type one code, or pick a"
  "workbook (.xlsx, .xls) or a CSV list whose first column lists thousands of"
  "them: every code is cleaned, the distinct numbers are asked in batches of up"
  "to 100, at most one request a second, with retries, and each answer becomes a"
  "row of company facts, saved as a new .xlsx workbook."
  "."
  "The package holds the desktop window (verificare-cif) and a console program"
  "(verificare-cif-console) with the subcommands check (codes on the command"
  "line), bulk (a whole workbook or CSV list) and changes (what changed between"
  "two result workbooks), or an interactive menu without arguments.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_COMPONENTS_ALL Runtime)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build.*/" "/dist/")

if(WIN32)
  set(CPACK_GENERATOR NSIS ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
  # Per machine, under Program Files (the 64-bit one), with the Start-menu entry below.
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # A 64-bit installer for the 64-bit programs (NSIS's default stub is 32-bit, which a 64-bit
  # Wine without its 32-bit half cannot run): CMake's own template with NSIS's Target added,
  # found first on the module path.
  file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in anaf_nsis_template)
  string(REPLACE "RequestExecutionLevel admin" "RequestExecutionLevel admin\n  Target amd64-unicode"
         anaf_nsis_template "${anaf_nsis_template}")
  file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.template.in "${anaf_nsis_template}")
  list(PREPEND CMAKE_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Verificare CIF")
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "verificare-cif")
  set(CPACK_NSIS_DISPLAY_NAME "Verificare CIF ANAF - TVA")
  set(CPACK_NSIS_PACKAGE_NAME "Verificare CIF ANAF - TVA ${PROJECT_VERSION}")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\verificare-cif.exe")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_PACKAGE_EXECUTABLES verificare-cif "Verificare CIF ANAF - TVA")
  set(CPACK_NSIS_MODIFY_PATH OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ANAF_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps computes the runtime libraries from the binaries themselves.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The service is reached over HTTPS: the system's certificate store.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
