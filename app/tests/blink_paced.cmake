# A playing pad blinks while the sound plays in real time: the ALSA capture
# device is paced by a private JACK server (dummy backend) that the case
# starts itself under a name of this case and build tree alone. Skips without the configuration
# beside the tree or without jackd.
add_executable(app_blink_paced "${_dir}/blink_paced.cc")
target_link_libraries(app_blink_paced PRIVATE ${_libs} GTest::gtest GTest::gtest_main)
target_compile_definitions(app_blink_paced PRIVATE
  KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_TEST_DIR="${_dir}" KD_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_include_directories(app_blink_paced PRIVATE "${_dir}")
set(_kd_test "BlinkPaced.APlayingPadTogglesEvery25TicksAndIsRestoredWhenTheSoundEnds")
add_test(NAME ${_kd_test} COMMAND app_blink_paced --gtest_filter=${_kd_test})
kd_paced_environment(_kd_env "${CMAKE_CURRENT_BINARY_DIR}/blink-paced.raw" blink)
list(APPEND _kd_env "QT_QPA_PLATFORM=offscreen")
# Real-time pacing: run it alone so the suite does not starve the stream. A
# machine busy with other work may still pace it slowly: the cases end a stall
# themselves, CTest's bound is only the last resort.
set_tests_properties(${_kd_test} PROPERTIES LABELS ${T_LABEL} TIMEOUT 900 RUN_SERIAL TRUE
  ENVIRONMENT "${_kd_env}")
