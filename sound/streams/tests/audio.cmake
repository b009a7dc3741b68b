# The audio output over a scripted PortAudio: a dedicated program in which a
# small stand-in defines the Pa_* functions, so the real library is never
# called (and, with --as-needed, not even loaded).
add_executable(streams_audio_fake_test
  "${_dir}/audio_device_fake.cc"
  "${_dir}/audio_fake_portaudio.cc")
target_link_libraries(streams_audio_fake_test PRIVATE sound GTest::gtest GTest::gmock GTest::gtest_main)
target_link_options(streams_audio_fake_test PRIVATE "LINKER:--as-needed")
target_compile_definitions(streams_audio_fake_test PRIVATE
  KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_TEST_DIR="${_dir}" KD_BINARY_DIR="${PROJECT_BINARY_DIR}")
gtest_discover_tests(streams_audio_fake_test
  NO_PRETTY_VALUES
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
