# Playback through the real audio library into an ALSA capture file. Each
# case runs in a process of its own (alsa-lib reads its configuration once per
# process) with its own capture file, so ctest -j stays safe. The ALSA
# configurations live in the shared folder beside the source tree; without
# them the cases skip.
set(_kd_audio_dir "${KD_AUDIO_TEST_DIR}")
set(_kd_captures "${CMAKE_CURRENT_BINARY_DIR}/player-captures")
file(MAKE_DIRECTORY "${_kd_captures}")

add_executable(card_player_playback "${_dir}/player_playback.cc")
target_link_libraries(card_player_playback PRIVATE ${_libs} GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(card_player_playback PRIVATE
  KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_TEST_DIR="${_dir}" KD_BINARY_DIR="${PROJECT_BINARY_DIR}")

# ThreadSanitizer clears the shadow of each freed block: the capture device's
# buffer of about 1.5 GB, freed whenever a format check closes the device,
# takes it about a minute, so the playback programs get longer there.
if(KD_SANITIZE STREQUAL "thread")
  set(_kd_player_timeout 600)
else()
  set(_kd_player_timeout 120)
endif()
foreach(_kd_case MonoWav8:capture StereoAiff24:capture FirstGenerationPad:capture StopDuringPlayback:capture
                 RefusedFillerThread:capture NoDevice:nodevice)
  string(REPLACE ":" ";" _kd_parts "${_kd_case}")
  list(GET _kd_parts 0 _kd_name)
  list(GET _kd_parts 1 _kd_mode)
  set(_kd_test "PlayerPlayback.${_kd_name}")
  add_test(NAME ${_kd_test} COMMAND card_player_playback --gtest_filter=${_kd_test})
  if(_kd_mode STREQUAL "capture")
    set(_kd_conf "${_kd_audio_dir}/capture.conf")
  else()
    set(_kd_conf "${_kd_audio_dir}/no-device.conf")
  endif()
  if(EXISTS "${_kd_conf}")
    set_tests_properties(${_kd_test} PROPERTIES ENVIRONMENT
      "ALSA_CONFIG_PATH=${_kd_conf};ALSA_CAPTURE_FILE=${_kd_captures}/${_kd_name}.raw;KD_AUDIO_MODE=${_kd_mode}")
  endif()
  set_tests_properties(${_kd_test} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${_kd_player_timeout})
endforeach()

# The audio callback allocates nothing, takes no lock and makes no blocking
# call: the program counts what happens inside it, through a replaced
# operator new and wrapped library calls.
add_executable(card_player_realtime "${_dir}/player_realtime.cc")
target_link_libraries(card_player_realtime PRIVATE ${_libs} GTest::gtest GTest::gtest_main)
target_link_options(card_player_realtime PRIVATE
  "LINKER:--wrap=Pa_OpenStream,--wrap=pthread_mutex_lock,--wrap=pthread_cond_wait"
  "LINKER:--wrap=nanosleep,--wrap=read,--wrap=write")
foreach(_kd_name TheCallbackAllocatesNothingAndNeverWaits ListenersHearEveryBlockWithoutAnAllocationOfTheCallbacks)
  set(_kd_test "PlayerRealtime.${_kd_name}")
  add_test(NAME ${_kd_test} COMMAND card_player_realtime --gtest_filter=${_kd_test})
  if(EXISTS "${_kd_audio_dir}/capture.conf")
    set_tests_properties(${_kd_test} PROPERTIES ENVIRONMENT
      "ALSA_CONFIG_PATH=${_kd_audio_dir}/capture.conf;ALSA_CAPTURE_FILE=${_kd_captures}/Realtime${_kd_name}.raw;KD_AUDIO_MODE=capture")
  endif()
  set_tests_properties(${_kd_test} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${_kd_player_timeout})
endforeach()

# Start-up time and ring starvation on the audio output (a program, not a test).
if(KD_BUILD_BENCHMARKS)
  add_executable(card_player_bench "${_dir}/player_bench.cc")
  target_link_libraries(card_player_bench PRIVATE card)
endif()

# The same in real time: the case starts a private JACK server (dummy
# backend) whose name is its own and this build tree's, so ctest -j and
# several build trees can run it side by side.
add_executable(card_player_paced_playback "${_dir}/player_paced_playback.cc")
target_link_libraries(card_player_paced_playback PRIVATE ${_libs} GTest::gtest GTest::gmock GTest::gtest_main)
target_link_options(card_player_paced_playback PRIVATE "LINKER:--wrap=Pa_OpenStream")
target_compile_definitions(card_player_paced_playback PRIVATE
  KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_TEST_DIR="${_dir}" KD_BINARY_DIR="${PROJECT_BINARY_DIR}")
foreach(_kd_case TenSecondsPlayWholeInRealTime:paced10 AStalledFillerDelaysTheSoundAndLosesNothing:stalled)
  string(REPLACE ":" ";" _kd_parts "${_kd_case}")
  list(GET _kd_parts 0 _kd_name)
  list(GET _kd_parts 1 _kd_server)
  set(_kd_test "PlayerPaced.${_kd_name}")
  add_test(NAME ${_kd_test} COMMAND card_player_paced_playback --gtest_filter=${_kd_test})
  kd_paced_environment(_kd_env "${_kd_captures}/Paced${_kd_name}.raw" ${_kd_server})
  if(_kd_env)
    set_tests_properties(${_kd_test} PROPERTIES ENVIRONMENT "${_kd_env}")
  endif()
  # Real-time pacing: run it alone so the suite does not starve the stream. A
  # machine busy with other work may still pace it slowly: the case ends a
  # stall itself, CTest's bound is only the last resort.
  set_tests_properties(${_kd_test} PROPERTIES LABELS ${T_LABEL} TIMEOUT 900 RUN_SERIAL TRUE)
endforeach()
