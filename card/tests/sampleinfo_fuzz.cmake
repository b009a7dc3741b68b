# libFuzzer target for the pad-information readers. The card sources it needs
# are compiled in with coverage so the fuzzer sees their branches.
if(KD_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(card_sampleinfo_fuzz
    "${CMAKE_CURRENT_LIST_DIR}/sampleinfo_fuzz.cc"
    "${PROJECT_SOURCE_DIR}/card/files/SampleInformation.cpp"
    "${PROJECT_SOURCE_DIR}/card/files/TargetDescriptor.cpp"
    "${PROJECT_SOURCE_DIR}/card/files/Model.cpp")
  target_include_directories(card_sampleinfo_fuzz PRIVATE "${PROJECT_SOURCE_DIR}" ${Boost_INCLUDE_DIRS})
  target_link_libraries(card_sampleinfo_fuzz PRIVATE toolkit)
  target_compile_options(card_sampleinfo_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(card_sampleinfo_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # A short bounded run keeps the target working in CI; long runs are by hand.
  add_test(NAME card_sampleinfo_fuzz_smoke COMMAND card_sampleinfo_fuzz -runs=20000 -seed=1)
  set_tests_properties(card_sampleinfo_fuzz_smoke PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endif()
