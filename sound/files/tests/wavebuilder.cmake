# libFuzzer target for the wave builders over parsed WAV and AIFF trees. The
# chunk readers, the builders and the wave model are compiled in with coverage
# so the fuzzer sees their branches.
if(KD_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  file(GLOB _wavebuilder_model CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/sound/model/*.cpp")
  add_executable(files_wavebuilder_fuzz
    "${CMAKE_CURRENT_LIST_DIR}/wavebuilder_fuzz.cc"
    "${PROJECT_SOURCE_DIR}/sound/files/WaveBuilder.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/SampleGeometry.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/IffChunk.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/RiffWave.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/Aiff.cpp"
    ${_wavebuilder_model})
  target_include_directories(files_wavebuilder_fuzz PRIVATE "${PROJECT_SOURCE_DIR}" ${Boost_INCLUDE_DIRS})
  target_link_libraries(files_wavebuilder_fuzz PRIVATE toolkit)
  target_compile_options(files_wavebuilder_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(files_wavebuilder_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # A short bounded run keeps the target working in CI; long runs are by hand.
  add_test(NAME files_wavebuilder_fuzz_smoke COMMAND files_wavebuilder_fuzz -runs=20000 -seed=1 -malloc_limit_mb=256)
  set_tests_properties(files_wavebuilder_fuzz_smoke PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endif()
