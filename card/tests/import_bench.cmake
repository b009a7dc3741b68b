# Times a whole import against sox doing the same conversion plus a copy, and
# an import on cards holding junk records beside one on a clean card.
# Programs run by hand, not tests.
if(KD_BUILD_BENCHMARKS)
  add_executable(card_import_bench "${CMAKE_CURRENT_LIST_DIR}/import_bench.cc")
  target_link_libraries(card_import_bench PRIVATE card test_support)
  add_executable(card_junk_import_bench "${CMAKE_CURRENT_LIST_DIR}/junk_import_bench.cc")
  target_link_libraries(card_junk_import_bench PRIVATE card test_support)
endif()
