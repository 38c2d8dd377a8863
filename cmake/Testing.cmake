# vm_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [GUI] [TIMEOUT s])
# One CTest entry per case. LABELS: unit, gui, net, slow, threads (run under
# ThreadSanitizer in CI). GUI tests run each on a private Xvfb.
find_package(GTest REQUIRED)
include(GoogleTest)

set(VM_WITH_DISPLAY ${CMAKE_SOURCE_DIR}/tests/with-display.sh)

function(vm_add_gtest name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vm_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(labels ${T_LABELS})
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
    # Listing a sanitized binary on a busy machine can take longer than the
    # default five seconds, and a timed-out listing fails every case of it.
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  set(environment "VM_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "VM_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS [==[${labels}]==]\n"
    "    ENVIRONMENT [==[${environment}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()
