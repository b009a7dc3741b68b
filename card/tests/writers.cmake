# The helper that the tests of concurrent writers start twice at once.
add_executable(card_writer_helper "${_dir}/writer_helper.cc")
target_link_libraries(card_writer_helper PRIVATE card test_support)
add_dependencies(${T_LABEL}_card_writers_test card_writer_helper)
target_compile_definitions(${T_LABEL}_card_writers_test PRIVATE
  KD_WRITER_HELPER="$<TARGET_FILE:card_writer_helper>")
