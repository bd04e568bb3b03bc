# The graphical toolkit of the Windows configuration: wxMSW with expat,
# libpng and libjpeg-turbo, static, as scripts/toolkit builds them into its
# cache. TOOLKIT_ROOT names that build (scripts/test passes it); a root that
# is given but incomplete stops the configuration, so that a build never
# goes on without its graphical part unnoticed.
#
# Targets for the graphical front end:
#   toolkit::wx     wxWidgets (richtext, html, xml, adv, core, base) with
#                   expat and zlib; the compile flags of wx-config
#   toolkit::png    libpng
#   toolkit::jpeg   libjpeg-turbo
# wx-config's own choice of the GUI subsystem is left out: each program
# chooses it (the installer keeps its console).

#
# The Windows configuration builds the graphical front end: without
# TOOLKIT_ROOT it stops with what to do, unless CONSOLE_ONLY asks for an
# installer with the console front end only (no toolkit needed).

include(${CMAKE_CURRENT_LIST_DIR}/DelayImports.cmake)

set(TOOLKIT_ROOT "" CACHE PATH "The toolkit build of scripts/toolkit")
option(CONSOLE_ONLY "Windows: build the installer without its graphical front end (no toolkit)" OFF)
set(TOOLKIT_FOUND OFF)

if(WIN32 AND CONSOLE_ONLY)
  message(STATUS "Toolkit: none (CONSOLE_ONLY): the installer has its console front end only")
elseif(WIN32 AND NOT TOOLKIT_ROOT)
  message(FATAL_ERROR "The Windows configuration builds the installer's graphical front end, on the toolkit "
    "that scripts/toolkit builds once per machine (it prints the toolkit's folder): configure with "
    "-DTOOLKIT_ROOT=\"$(bash scripts/toolkit)\", or with -DCONSOLE_ONLY=ON for an installer without its window.")
endif()

if(WIN32 AND TOOLKIT_ROOT AND NOT CONSOLE_ONLY)
  set(_wxConfig "${TOOLKIT_ROOT}/bin/wx-config")
  foreach(_file "${TOOLKIT_ROOT}/toolkit.complete" "${_wxConfig}"
      "${TOOLKIT_ROOT}/lib/libpng16.a" "${TOOLKIT_ROOT}/lib/libjpeg.a" "${TOOLKIT_ROOT}/lib/libexpat.a")
    if(NOT EXISTS "${_file}")
      message(FATAL_ERROR "The toolkit in ${TOOLKIT_ROOT} is incomplete: ${_file} is missing (run scripts/toolkit)")
    endif()
  endforeach()

  function(_toolkit_wx_config out)
    execute_process(COMMAND sh "${_wxConfig}" --prefix=${TOOLKIT_ROOT} ${ARGN}
      OUTPUT_VARIABLE _output OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_VARIABLE _error RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "wx-config ${ARGN} failed: ${_error}")
    endif()
    separate_arguments(_output UNIX_COMMAND "${_output}")
    set(${out} ${_output} PARENT_SCOPE)
  endfunction()

  _toolkit_wx_config(_wxVersion --version)
  _toolkit_wx_config(_wxCxxFlags --cxxflags)
  _toolkit_wx_config(_wxLibs --libs richtext,html,xml,core,base,adv)
  list(FILTER _wxLibs EXCLUDE REGEX "^(-mwindows|-Wl,--subsystem,windows)$")
  # The system libraries load on their first call (cmake/DelayImports.cmake).
  late_system_libraries(_wxLibs ${_wxLibs})

  add_library(toolkit::png STATIC IMPORTED GLOBAL)
  set_target_properties(toolkit::png PROPERTIES
    IMPORTED_LOCATION "${TOOLKIT_ROOT}/lib/libpng16.a"
    INTERFACE_INCLUDE_DIRECTORIES "${TOOLKIT_ROOT}/include"
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  add_library(toolkit::jpeg STATIC IMPORTED GLOBAL)
  set_target_properties(toolkit::jpeg PROPERTIES
    IMPORTED_LOCATION "${TOOLKIT_ROOT}/lib/libjpeg.a"
    INTERFACE_INCLUDE_DIRECTORIES "${TOOLKIT_ROOT}/include")
  add_library(toolkit::expat STATIC IMPORTED GLOBAL)
  set_target_properties(toolkit::expat PROPERTIES
    IMPORTED_LOCATION "${TOOLKIT_ROOT}/lib/libexpat.a"
    INTERFACE_COMPILE_DEFINITIONS XML_STATIC)

  add_library(toolkit::wx INTERFACE IMPORTED GLOBAL)
  set_target_properties(toolkit::wx PROPERTIES
    INTERFACE_COMPILE_OPTIONS "${_wxCxxFlags}"
    INTERFACE_LINK_LIBRARIES "${_wxLibs};toolkit::expat;ZLIB::ZLIB")

  set(TOOLKIT_FOUND ON)
  message(STATUS "Toolkit: wxWidgets ${_wxVersion} in ${TOOLKIT_ROOT}")
endif()
