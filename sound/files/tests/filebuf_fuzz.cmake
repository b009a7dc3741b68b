# libFuzzer target for the WAV and AIFF probes and the input iterator. The
# sources it needs are compiled in with coverage so the fuzzer sees their
# branches.
if(KD_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # clang 14 does not match the out-of-line MakeIncrementer of the buffer
  # base against its declaration while the class names W by a
  # using-declaration. Until the header names it as a member of its own, the
  # fuzzer compiles against a copy that does (the copy equals the header once
  # the header changes).
  file(READ "${PROJECT_SOURCE_DIR}/sound/streams/SampleBuffer.h" _filebuf_sb)
  string(REPLACE "\n  using Base::W;\n" "\n  static constexpr int W = Base::W;\n" _filebuf_sb "${_filebuf_sb}")
  set(_filebuf_overlay "${CMAKE_CURRENT_BINARY_DIR}/filebuf_fuzz_include")
  file(CONFIGURE OUTPUT "${_filebuf_overlay}/sound/streams/SampleBuffer.h" CONTENT "${_filebuf_sb}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/sound/streams/SampleBuffer.h")
  set(_filebuf_sources
    "${PROJECT_SOURCE_DIR}/sound/files/HeaderProbe.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/SampleGeometry.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/IffChunk.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/RiffWave.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/Aiff.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/FileSampleBuffer.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/FileSampleIterator.cpp"
    "${PROJECT_SOURCE_DIR}/sound/files/FileDataSource.cpp"
    "${PROJECT_SOURCE_DIR}/sound/model/Enumerations.cpp"
    "${PROJECT_SOURCE_DIR}/sound/model/SampleAttribute.cpp"
    "${PROJECT_SOURCE_DIR}/sound/streams/SampleBuffer.cpp"
    "${PROJECT_SOURCE_DIR}/sound/streams/SampleCursor.cpp"
    "${PROJECT_SOURCE_DIR}/sound/streams/SampleLocator.cpp")
  add_executable(files_filebuf_fuzz "${CMAKE_CURRENT_LIST_DIR}/filebuf_fuzz.cc" ${_filebuf_sources})
  target_include_directories(files_filebuf_fuzz BEFORE PRIVATE "${_filebuf_overlay}" "${PROJECT_SOURCE_DIR}" ${Boost_INCLUDE_DIRS})
  target_link_libraries(files_filebuf_fuzz PRIVATE toolkit)
  target_compile_options(files_filebuf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(files_filebuf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)

  # Seeds come from the library's own writers, Python and sox.
  add_executable(files_filebuf_fuzz_seeds "${CMAKE_CURRENT_LIST_DIR}/filebuf_fuzz_seeds.cc" ${_filebuf_sources})
  target_include_directories(files_filebuf_fuzz_seeds BEFORE PRIVATE "${_filebuf_overlay}" "${PROJECT_SOURCE_DIR}" ${Boost_INCLUDE_DIRS})
  target_link_libraries(files_filebuf_fuzz_seeds PRIVATE toolkit)
  set(_filebuf_corpus "${CMAKE_CURRENT_BINARY_DIR}/filebuf_fuzz_corpus")
  add_custom_target(files_filebuf_fuzz_corpus
    COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/filebuf_fuzz_seed.sh" $<TARGET_FILE:files_filebuf_fuzz_seeds> "${_filebuf_corpus}"
    DEPENDS files_filebuf_fuzz_seeds
    COMMENT "Seeding the probe fuzzer's corpus in ${_filebuf_corpus}")

  # A short bounded run over fresh seeds keeps the target working in CI;
  # long runs are by hand.
  add_test(NAME files_filebuf_fuzz_smoke
    COMMAND sh -c "sh \"$1\" \"$2\" \"$3\" && \"$4\" -runs=20000 -seed=1 -rss_limit_mb=2048 -malloc_limit_mb=256 \"$3\""
            filebuf_fuzz_smoke
            "${CMAKE_CURRENT_LIST_DIR}/filebuf_fuzz_seed.sh"
            $<TARGET_FILE:files_filebuf_fuzz_seeds>
            "${CMAKE_CURRENT_BINARY_DIR}/filebuf_fuzz_smoke_corpus"
            $<TARGET_FILE:files_filebuf_fuzz>)
  set_tests_properties(files_filebuf_fuzz_smoke PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endif()
