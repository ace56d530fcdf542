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
    PROPERTIES LABELS "${T_LABEL};${T_EXTRA_LABELS}" TIMEOUT ${T_TIMEOUT})
  target_compile_definitions(${T_NAME} PRIVATE
    VELMORA_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELMORA_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()
