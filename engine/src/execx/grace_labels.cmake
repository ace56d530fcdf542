# Run by CTest after the grace tests are discovered: the label list handed to
# gtest_discover_tests arrives flattened, so the labels are set again here.
if(execx_grace_tests_TESTS)
  set_tests_properties(${execx_grace_tests_TESTS} PROPERTIES LABELS "engine;slow;grace")
endif()
