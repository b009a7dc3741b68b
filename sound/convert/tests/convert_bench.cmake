# Throughput and peak-memory program of the converter; run by hand, never by ctest.
if(KD_BUILD_BENCHMARKS)
  add_executable(convert_bench "${CMAKE_CURRENT_SOURCE_DIR}/tests/convert_bench.cc")
  target_link_libraries(convert_bench PRIVATE sound test_support)
endif()
