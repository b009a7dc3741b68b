# libFuzzer target for the number parsers, the tokenizer and the text helpers.
if(KD_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(toolkit_numbers_fuzz
    "${CMAKE_CURRENT_LIST_DIR}/numbers_fuzz.cc"
    "${PROJECT_SOURCE_DIR}/toolkit/Numbers.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/Text.cpp"
    "${PROJECT_SOURCE_DIR}/platform/posix/Locale.cpp")
  target_include_directories(toolkit_numbers_fuzz PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_options(toolkit_numbers_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(toolkit_numbers_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # A short bounded run keeps the target working in CI; long runs are by hand.
  add_test(NAME toolkit_numbers_fuzz_smoke COMMAND toolkit_numbers_fuzz -runs=50000 -seed=1)
  set_tests_properties(toolkit_numbers_fuzz_smoke PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endif()
