# vexil_embed_version(<target> [VERSION <a.b.c.d>])
#
# Writes a four-part version (the project version unless VERSION is given; missing parts are 0,
# each part 0..65535) into the program file <target> at build time, where WersjaWin reads it back
# without running the program: a ".vexil_version" ELF section on Linux, a version resource on Windows.
#
# Any CMakeLists.txt may use it after
#   include(${PROJECT_SOURCE_DIR}/mobile/update/VexilVersion.cmake)
include_guard(GLOBAL)

function(vexil_embed_version target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "VERSION" "")
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
  endif()
  string(REPLACE "." ";" parts "${ARG_VERSION}")
  list(LENGTH parts count)
  if(count GREATER 4)
    message(FATAL_ERROR "vexil_embed_version: '${ARG_VERSION}' has more than four parts")
  endif()
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  foreach(part IN LISTS parts)
    if(NOT part MATCHES "^[0-9]+$" OR part GREATER 65535)
      message(FATAL_ERROR "vexil_embed_version: '${ARG_VERSION}' is not four numbers 0..65535")
    endif()
  endforeach()
  list(GET parts 0 VEXIL_VERSION_MAJOR)
  list(GET parts 1 VEXIL_VERSION_MINOR)
  list(GET parts 2 VEXIL_VERSION_RELEASE)
  list(GET parts 3 VEXIL_VERSION_BUILD)

  set(dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version")
  if(WIN32)
    configure_file("${dir}/file_version.rc.in" "${out}.rc" @ONLY)
    target_sources(${target} PRIVATE "${out}.rc")
  else()
    configure_file("${dir}/file_version.cpp.in" "${out}.cpp" @ONLY)
    target_sources(${target} PRIVATE "${out}.cpp")
  endif()
endfunction()
