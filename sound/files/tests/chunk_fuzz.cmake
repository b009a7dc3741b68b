# libFuzzer target for the chunk readers (WAV, AIFF and the maker's container).
# The chunk sources are compiled in with coverage so the fuzzer sees their branches.
if(KD_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(files_chunk_fuzz
    "${CMAKE_CURRENT_LIST_DIR}/chunk_fuzz.cc"
    "${PROJECT_SOURCE_DIR}/sound/files/IffChunk.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/RiffWave.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/Aiff.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/MakerChunks.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/Endian.cpp")
  target_include_directories(files_chunk_fuzz PRIVATE "${PROJECT_SOURCE_DIR}" ${Boost_INCLUDE_DIRS})
  target_compile_options(files_chunk_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(files_chunk_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # A short bounded run keeps the target working in CI; long runs are by hand.
  add_test(NAME files_chunk_fuzz_smoke COMMAND files_chunk_fuzz -runs=20000 -seed=1 -malloc_limit_mb=256)
  set_tests_properties(files_chunk_fuzz_smoke PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endif()
