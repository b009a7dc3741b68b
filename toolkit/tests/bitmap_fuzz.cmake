# libFuzzer target for the .bmp reader.
if(KD_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(toolkit_bitmap_fuzz
    "${CMAKE_CURRENT_LIST_DIR}/bitmap_fuzz.cc"
    "${PROJECT_SOURCE_DIR}/toolkit/Bitmap.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/Seams.cpp"
    "${PROJECT_SOURCE_DIR}/platform/posix/SystemCalls.cpp")
  target_include_directories(toolkit_bitmap_fuzz PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_options(toolkit_bitmap_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(toolkit_bitmap_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # A short bounded run from a seed of every kind of picture the reader takes
  # keeps the target working in CI; long runs are by hand.
  add_test(NAME toolkit_bitmap_fuzz_smoke
    COMMAND sh -c "python3 \"$1\" \"$2\" && \"$3\" -runs=50000 -seed=1 \"$2\""
            bitmap_fuzz_smoke
            "${CMAKE_CURRENT_LIST_DIR}/bitmap_fuzz_seed.py"
            "${CMAKE_CURRENT_BINARY_DIR}/bitmap_fuzz_smoke_corpus"
            $<TARGET_FILE:toolkit_bitmap_fuzz>)
  set_tests_properties(toolkit_bitmap_fuzz_smoke PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endif()
