# libFuzzer target for the dialog-template reader, with the reader's sources
# compiled in so that the fuzzer sees their branches.
if(KD_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(ui_dialogtemplate_fuzz
    "${CMAKE_CURRENT_LIST_DIR}/dialogtemplate_fuzz.cc"
    "${PROJECT_SOURCE_DIR}/ui/core/DialogTemplate.cpp"
    "${PROJECT_SOURCE_DIR}/ui/core/DialogTemplates.cpp"
    "${PROJECT_SOURCE_DIR}/ui/core/DialogTemplatesMain.cpp")
  target_include_directories(ui_dialogtemplate_fuzz PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_options(ui_dialogtemplate_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(ui_dialogtemplate_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # A short bounded run keeps the target working in CI; long runs are by hand.
  add_test(NAME ui_dialogtemplate_fuzz_smoke COMMAND ui_dialogtemplate_fuzz -runs=20000 -seed=1)
  set_tests_properties(ui_dialogtemplate_fuzz_smoke PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endif()
