# SPDX-License-Identifier: MIT
# cmake -P script: the console program's man page, its COMMANDS section taken from the
# program's own --help texts, so that the page says what the program does.
#   -DPROGRAM=<verificare-cif-console> -DTEMPLATE=<page.in> -DOUTPUT=<page>
#   -DPROJECT_VERSION=... -DANAF_RELEASE_DATE=...

# One --help text as a roff block: shown as it is, with backslashes and line-leading dots
# kept literal.
function(help_block out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help RESULT_VARIABLE rc OUTPUT_VARIABLE text
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed (${rc}): ${err}")
  endif()
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

help_block(main)
set(ANAF_CONSOLE_HELP ".PP\n${main}")
foreach(command check bulk changes serve)
  help_block(block ${command})
  string(APPEND ANAF_CONSOLE_HELP ".SS ${command}\n${block}")
endforeach()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
