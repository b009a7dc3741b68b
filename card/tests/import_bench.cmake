# Times a whole import against sox doing the same conversion plus a copy. A
# program run by hand, not a test.
if(KD_BUILD_BENCHMARKS)
  add_executable(card_import_bench "${CMAKE_CURRENT_LIST_DIR}/import_bench.cc")
  target_link_libraries(card_import_bench PRIVATE card test_support)
endif()
