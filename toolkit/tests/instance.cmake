# The single-instance guard is about processes: a helper program plays the
# program's start-up, and the tests start it several times.
add_executable(toolkit_instance_helper "${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/instance_helper_main.cc")
target_link_libraries(toolkit_instance_helper PRIVATE toolkit test_support)
add_test(NAME toolkit_instance_helper_selftest COMMAND toolkit_instance_helper --selftest)
set_tests_properties(toolkit_instance_helper_selftest PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
if(TARGET toolkit_instance_test)
  target_compile_definitions(toolkit_instance_test PRIVATE
    KD_INSTANCE_HELPER="$<TARGET_FILE:toolkit_instance_helper>")
  target_include_directories(toolkit_instance_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests/programs")
  add_dependencies(toolkit_instance_test toolkit_instance_helper)
endif()
