# vm_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [GUI] [SCREEN WxH] [TIMEOUT s])
# One CTest entry per case. LABELS: unit, gui, net, slow, threads (run under
# ThreadSanitizer in CI). GUI tests run each on a private Xvfb, of the SCREEN
# size when one is given.
find_package(GTest REQUIRED)
include(GoogleTest)

set(VM_WITH_DISPLAY ${CMAKE_SOURCE_DIR}/tests/with-display.sh)

function(vm_add_gtest name)
  cmake_parse_arguments(T "GUI" "TIMEOUT;SCREEN" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vm_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  # A GUI case starts its own X server and paints and reads back the screen:
  # on a loaded machine that alone can take over a minute.
  if(NOT T_TIMEOUT AND T_GUI)
    set(T_TIMEOUT 300)
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(labels ${T_LABELS})
  if("threads" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY VM_THREADS_TESTS ${name})
  endif()
  if(T_GUI)
    list(APPEND labels gui)
    target_link_libraries(${name} PRIVATE GTest::gmock)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${VM_WITH_DISPLAY})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # gtest_discover_tests flattens PROPERTIES into one list, which splits
  # list values (two labels, two variables) into bogus properties. Set those
  # from a CTest include file that runs after discovery, over its test list.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_MODE PRE_TEST
    # Listing runs a sanitized binary; on a loaded machine that can take far
    # longer than the default five seconds, which fails the whole run.
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # The test's own timeout: a window test's watchdog prints every stack before it.
  set(environment "VM_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "VM_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "VM_TEST_TIMEOUT=${T_TIMEOUT}")
  if(T_SCREEN)
    list(APPEND environment "VM_SCREEN=${T_SCREEN}")
  endif()
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS [==[${labels}]==]\n"
    "    ENVIRONMENT [==[${environment}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()
