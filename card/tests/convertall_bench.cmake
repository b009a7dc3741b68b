# Times Convert All of a synthesised first-generation card on a memory file
# system and on a local disk. A program run by hand, not a test.
if(KD_BUILD_BENCHMARKS)
  add_executable(convertall_bench "${CMAKE_CURRENT_LIST_DIR}/convertall_bench.cc")
  target_link_libraries(convertall_bench PRIVATE card card_test_fixtures test_support)
endif()
