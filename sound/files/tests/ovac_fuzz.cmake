# libFuzzer target for the compressed-block decoder: every block decodes, and
# re-encoding what was decoded decodes to the encoder's reconstruction.
# The codec source is compiled in with coverage so the fuzzer sees its branches.
if(KD_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(files_ovac_fuzz
    "${CMAKE_CURRENT_LIST_DIR}/ovac_fuzz.cc"
    "${PROJECT_SOURCE_DIR}/sound/files/OvacCodec.cpp")
  target_include_directories(files_ovac_fuzz PRIVATE "${PROJECT_SOURCE_DIR}" ${Boost_INCLUDE_DIRS})
  target_compile_options(files_ovac_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(files_ovac_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # A short bounded run keeps the target working in CI; long runs are by hand.
  add_test(NAME files_ovac_fuzz_smoke COMMAND files_ovac_fuzz -runs=20000 -seed=1)
  set_tests_properties(files_ovac_fuzz_smoke PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endif()
