include(GoogleTest)

# velmora_test(NAME <target> LABEL <engine|core|app> SOURCES ... LIBS ...
#              [EXTRA_LABELS ...] [TIMEOUT seconds])
# One test executable per library; every test case becomes a CTest test.
function(velmora_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;EXTRA_LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  # A list does not survive the trip through gtest_discover_tests' PROPERTIES,
  # so several labels are set by a script CTest runs after the discovery.
  if(T_EXTRA_LABELS)
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${labels_script}
      "if(${T_NAME}_TESTS)\n"
      "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABEL};${T_EXTRA_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    VELMORA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELMORA_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()
