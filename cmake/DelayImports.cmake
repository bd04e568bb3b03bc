# Import libraries that load their DLL on the first call instead of at the
# program's start (dlltool's delay-import libraries, resolved by the
# runtime's __delayLoadHelper2). Used for the window libraries that only the
# graphical front end calls: loading comctl32, comdlg32 or uxtheme starts
# the desktop process of a Windows layer such as Wine when none runs (a
# fifth of a second), which a console or unattended run has no use for.
#
#   delay_import_library(<out-var> <name>)
#
# sets <out-var> to a library made from the toolchain's lib<name>.a: every
# function it imports, from <name>.dll, loaded on the first call.

function(delay_import_library out name)
  find_library(DELAY_IMPORT_${name} NAMES lib${name}.a ${name})
  set(_import "${DELAY_IMPORT_${name}}")
  if(NOT _import OR NOT CMAKE_NM OR NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "delay_import_library: no import library for ${name} (or no nm/dlltool)")
  endif()
  set(_dir "${CMAKE_BINARY_DIR}/delayimports")
  set(_def "${_dir}/${name}.def")
  set(_lib "${_dir}/lib${name}_delay.a")
  file(MAKE_DIRECTORY "${_dir}")
  execute_process(COMMAND "${CMAKE_NM}" -g "${_import}"
    OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result ERROR_QUIET)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "delay_import_library: ${CMAKE_NM} failed on ${_import}")
  endif()
  string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" _imports "${_symbols}")
  set(_text "LIBRARY ${name}.dll\nEXPORTS\n")
  foreach(_symbol IN LISTS _imports)
    string(REPLACE " I __imp_" "" _function "${_symbol}")
    string(APPEND _text "  ${_function}\n")
  endforeach()
  # Written only when it changes, so that the library is made again only then.
  set(_old "")
  if(EXISTS "${_def}")
    file(READ "${_def}" _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE "${_def}" "${_text}")
  endif()
  if(NOT EXISTS "${_lib}" OR "${_def}" IS_NEWER_THAN "${_lib}")
    execute_process(COMMAND "${CMAKE_DLLTOOL}" --input-def "${_def}" --dllname ${name}.dll
      --output-delaylib "${_lib}" RESULT_VARIABLE _result ERROR_VARIABLE _error)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "delay_import_library: dlltool failed for ${name}: ${_error}")
    endif()
  endif()
  set(${out} "${_lib}" PARENT_SCOPE)
endfunction()
