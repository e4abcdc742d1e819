# vexil_component(<target> [PROGRAM] [MOC]
#                 SOURCES <file>...
#                 [UI <file.ui>...] [RESOURCES <file.qrc>...]
#                 [LINK <item>...] [PRIVATE_LINK <item>...])
#
# The one target of a component folder: a static library, or with PROGRAM an executable.
#   SOURCES       its headers and sources; headers are included as "<folder>/<name>.h" from the
#                 repository root, which is the one include folder of the whole project.
#   MOC           runs Qt's meta-object compiler over SOURCES (needed by a class with Q_OBJECT).
#   UI            Qt Designer layouts compiled by uic; a source includes "ui_<name>.h". The generated
#                 headers are private to <target>: only the interface library <target>_ui hands them
#                 on, for the folder's white-box tests that reach the controls by name.
#   RESOURCES     Qt resource files compiled into <target>.
#   LINK          what <target> and whoever links it need (for a PROGRAM: what it needs).
#   PRIVATE_LINK  what only <target> needs.
# Afterwards the folder's tests/ sub-folder, when it has a CMakeLists.txt, is added (it declares its
# executables with vexil_test). The caller may go on with target_* commands on <target>.
function(vexil_component target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "PROGRAM;MOC" "" "SOURCES;UI;RESOURCES;LINK;PRIVATE_LINK")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vexil_component(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_PROGRAM)
    add_executable(${target} ${ARG_SOURCES} ${ARG_UI} ${ARG_RESOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} ${ARG_PRIVATE_LINK})
  else()
    add_library(${target} STATIC ${ARG_SOURCES} ${ARG_UI} ${ARG_RESOURCES})
    target_link_libraries(${target} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  endif()
  if(ARG_MOC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  if(ARG_UI)
    set(folders "")
    foreach(ui IN LISTS ARG_UI)
      get_filename_component(folder "${ui}" DIRECTORY)
      list(APPEND folders "${folder}")
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set_target_properties(${target} PROPERTIES AUTOUIC ON AUTOUIC_SEARCH_PATHS "${folders}")
    add_library(${target}_ui INTERFACE)
    target_include_directories(${target}_ui INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)
    target_link_libraries(${target}_ui INTERFACE ${target})
  endif()
  if(ARG_RESOURCES)
    set_target_properties(${target} PROPERTIES AUTORCC ON)
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# vexil_test(<executable> [QT_TEST] SOURCES <file>... [LINK <item>...] [TIMEOUT <seconds>])
#
# A test executable and its ctest entries, run on Qt's offscreen platform.
#   default       GoogleTest: every test case becomes a ctest test (listed when ctest runs, so a
#                 build does not run the executable); LINK names GTest::gtest_main or GTest::gtest.
#   QT_TEST       Qt Test: the executable is one ctest test of the same name; links Qt6::Test and
#                 runs moc (test classes are QObjects).
#   TIMEOUT       seconds each ctest test may run (ctest's default otherwise).
function(vexil_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "QT_TEST" "TIMEOUT" "SOURCES;LINK")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vexil_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  set(properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_QT_TEST)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
  endif()
endfunction()

# vexil_screen(<name> SOURCES <file>... [UI <file.ui>...] [LINK <item>...] [TESTS <file>...])
#
# A screen folder (mobile/<name>/): the library vx_screen_<name> of its form, model and opener
# (a vexil_component with moc, linking the screen kit, the model layer and the services), its
# .ui layouts beside the sources, and its widget tests: TESTS become the Qt Test executable
# <name>_screen_tests against the real server (linked with the screen's layouts and the main
# window's test kit). The screen registers its opener with VEXIL_EKRAN(<name>, …) in its form's
# source (mobile/screenkit/ScreenOpeners.h); the program asks the linker for that registration, so
# adding a screen needs no edit of the program's start-up.
function(vexil_screen name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;UI;LINK;TESTS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vexil_screen(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(target vx_screen_${name})
  vexil_component(${target} MOC SOURCES ${ARG_SOURCES} UI ${ARG_UI}
    LINK vx_screenkit vx_binding vx_platform vx_client_server Qt6::Widgets ${ARG_LINK})
  set_property(GLOBAL APPEND PROPERTY VEXIL_SCREENS ${name})
  if(ARG_TESTS AND TARGET vexil-server)
    set(layouts ${target})
    if(ARG_UI)
      set(layouts ${target}_ui)
    endif()
    vexil_test(${name}_screen_tests QT_TEST TIMEOUT 300 SOURCES ${ARG_TESTS}
      LINK ${layouts} vx_start_testkit vx_start_ui)
    target_link_options(${name}_screen_tests PRIVATE "LINKER:--undefined=vexil_ekran_${name}")
  endif()
endfunction()

# Links every screen declared with vexil_screen into <target>, each with its opener's registration
# (a static object the linker would otherwise leave in the library: nothing calls it by name).
# Call it deferred, once all folders are configured.
function(vexil_link_screens target)
  get_property(screens GLOBAL PROPERTY VEXIL_SCREENS)
  foreach(name IN LISTS screens)
    target_link_libraries(${target} PRIVATE vx_screen_${name})
    target_link_options(${target} PRIVATE "LINKER:--undefined=vexil_ekran_${name}")
  endforeach()
endfunction()
