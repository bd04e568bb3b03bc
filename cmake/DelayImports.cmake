# Import libraries that load their DLL on the first call instead of at the
# program's start (dlltool's delay-import libraries, resolved by the
# runtime's __delayLoadHelper2). Every system library but the C runtime,
# kernel32 and advapi32 is linked so:
# - a DLL loaded at the start is looked for in the program's own folder
#   first, before the program can restrict the search to the system folder:
#   a version.dll or setupapi.dll put beside a downloaded installer would run
#   inside it. Loaded on the first call, each one comes from the system
#   folder (the program restricts the search first thing);
# - loading the window libraries costs the start a tenth of a second (the
#   font set, the window classes) and comctl32, comdlg32 or uxtheme start
#   the desktop process of a Windows layer such as Wine when none runs;
#   a console or unattended run loads them later or never, while the
#   installer's own digest is computed.
# Only functions are imported so (a data export keeps its plain import); a
# library whose data the program refers to (ws2_32's address constants)
# stays a plain import altogether.
#
#   delay_import_library(<out-var> <name>)
#
# sets <out-var> to a library made from the toolchain's lib<name>.a: every
# function it imports, from <name>.dll, loaded on the first call.
#
#   LATE_SYSTEM_LIBRARIES       the names linked so
#   late_system_libraries(<out-var> <name>...)
#
# sets <out-var> to the names given, each one of LATE_SYSTEM_LIBRARIES
# replaced by its delay-import library.

include_guard(GLOBAL)

function(delay_import_library out name)
  # Made once a configuration run.
  get_property(_made GLOBAL PROPERTY DELAY_IMPORT_LIBRARY_${name})
  if(_made)
    set(${out} "${_made}" PARENT_SCOPE)
    return()
  endif()
  find_library(DELAY_IMPORT_${name} NAMES lib${name}.a ${name})
  set(_import "${DELAY_IMPORT_${name}}")
  if(NOT _import OR NOT CMAKE_NM OR NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "delay_import_library: no import library for ${name} (or no nm/dlltool)")
  endif()
  set(_dir "${CMAKE_BINARY_DIR}/delayimports")
  set(_def "${_dir}/${name}.def")
  set(_lib "${_dir}/lib${name}_delay.a")
  file(MAKE_DIRECTORY "${_dir}")
  # The DLL the import library names (winspool's is WINSPOOL.DRV).
  execute_process(COMMAND "${CMAKE_DLLTOOL}" --identify "${_import}"
    OUTPUT_VARIABLE _dll OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result ERROR_QUIET)
  if(NOT _result EQUAL 0 OR NOT _dll MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "delay_import_library: ${CMAKE_DLLTOOL} cannot name the DLL of ${_import}")
  endif()
  execute_process(COMMAND "${CMAKE_NM}" -g "${_import}"
    OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result ERROR_QUIET)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "delay_import_library: ${CMAKE_NM} failed on ${_import}")
  endif()
  # Functions only: a function's import has its thunk (" T name") beside its
  # pointer (" I __imp_name"); a data export has the pointer alone, and a
  # delay thunk in place of its data would be read as the data.
  string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" _pointers "${_symbols}")
  string(REPLACE " I __imp_" ";" _pointers "${_pointers}")
  set(_pointers "${_pointers};")
  string(REGEX MATCHALL " T [A-Za-z0-9_@?$]+" _thunks "${_symbols}")
  set(_text "LIBRARY ${_dll}\nEXPORTS\n")
  foreach(_thunk IN LISTS _thunks)
    string(REPLACE " T " "" _function "${_thunk}")
    string(FIND "${_pointers}" ";${_function};" _at)
    if(NOT _at EQUAL -1)
      string(APPEND _text "  ${_function}\n")
    endif()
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
    execute_process(COMMAND "${CMAKE_DLLTOOL}" --input-def "${_def}" --dllname ${_dll}
      --output-delaylib "${_lib}" RESULT_VARIABLE _result ERROR_VARIABLE _error)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "delay_import_library: dlltool failed for ${name}: ${_error}")
    endif()
  endif()
  set_property(GLOBAL PROPERTY DELAY_IMPORT_LIBRARY_${name} "${_lib}")
  set(${out} "${_lib}" PARENT_SCOPE)
endfunction()

set(LATE_SYSTEM_LIBRARIES user32 gdi32 shell32 ole32 oleaut32 shlwapi version setupapi winspool winmm
  comdlg32 comctl32 uxtheme oleacc winhttp)

function(late_system_libraries out)
  set(_libraries)
  foreach(_name IN LISTS ARGN)
    string(REGEX REPLACE "^-l" "" _bare "${_name}")
    if(_bare IN_LIST LATE_SYSTEM_LIBRARIES)
      delay_import_library(_late ${_bare})
      list(APPEND _libraries "${_late}")
    else()
      list(APPEND _libraries "${_name}")
    endif()
  endforeach()
  set(${out} "${_libraries}" PARENT_SCOPE)
endfunction()
