# Source collection. Files whose base name ends in "_win" use the Windows API
# and are built only for Windows; those ending in "_posix" are their native
# counterparts, built only for the host configuration; every other file is
# portable and built in both.

include(${CMAKE_CURRENT_LIST_DIR}/DelayImports.cmake)

function(collect_sources out dir pattern)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/${pattern}")
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "_win(_test)?\\.cpp$")
  endif()
  # A program's entry (main*.cpp) belongs to its executable, not to a library.
  list(FILTER files EXCLUDE REGEX "/main[^/]*\\.cpp$")
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# add_subsystem(name dir): a static library of every .cpp under dir.
macro(add_subsystem name dir)
  collect_sources(_srcs ${dir} "*.cpp")
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    if(SUBSYSTEM_LIBS)
      target_link_libraries(${name} PUBLIC ${SUBSYSTEM_LIBS})
    endif()
    if(WIN32)
      late_system_libraries(_systemLibraries shell32 ole32 oleaut32 uuid advapi32 user32)
      target_link_libraries(${name} PUBLIC ${_systemLibraries})
    endif()
    list(INSERT SUBSYSTEM_LIBS 0 ${name})
  endif()
endmacro()

# add_subsystem_tests(name dir): one test program per tests/dir/*_test.cpp.
function(add_subsystem_tests name dir)
  collect_sources(_tests tests/${dir} "*_test.cpp")
  foreach(src ${_tests})
    get_filename_component(base ${src} NAME_WE)
    set(exe ${name}_${base})
    add_executable(${exe} ${src})
    if(TARGET ${name})
      target_link_libraries(${exe} PRIVATE ${name})
    else()
      target_link_libraries(${exe} PRIVATE ${SUBSYSTEM_LIBS})
    endif()
    target_link_libraries(${exe} PRIVATE gtest_main gtest)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${exe} PRIVATE TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests")
    add_test(NAME ${name}.${base} COMMAND ${exe})
    set_tests_properties(${name}.${base} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
