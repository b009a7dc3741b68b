# libFuzzer target for the settings file reader and writer.
if(KD_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(toolkit_profile_fuzz
    "${CMAKE_CURRENT_LIST_DIR}/profile_fuzz.cc"
    "${PROJECT_SOURCE_DIR}/toolkit/Profile.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/Diagnostics.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/FileSystem.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/FileCopy.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/Renames.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/FolderTree.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/Volumes.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/Path.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/ProcessFolder.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/ShellFile.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/Seams.cpp"
    "${PROJECT_SOURCE_DIR}/toolkit/Numbers.cpp"
    "${PROJECT_SOURCE_DIR}/platform/posix/Locale.cpp"
    "${PROJECT_SOURCE_DIR}/platform/posix/MountTable.cpp"
    "${PROJECT_SOURCE_DIR}/platform/posix/SystemCalls.cpp")
  target_include_directories(toolkit_profile_fuzz PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(toolkit_profile_fuzz PRIVATE Boost::headers)
  target_compile_options(toolkit_profile_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(toolkit_profile_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # A short bounded run keeps the target working in CI; long runs are by hand.
  add_test(NAME toolkit_profile_fuzz_smoke COMMAND toolkit_profile_fuzz -runs=20000 -seed=1)
  set_tests_properties(toolkit_profile_fuzz_smoke PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
  # Each run replaces a file by renaming over it, which a disk file system
  # flushes to the medium: in memory the bounded run takes seconds, not minutes.
  if(IS_DIRECTORY /dev/shm)
    set_tests_properties(toolkit_profile_fuzz_smoke PROPERTIES ENVIRONMENT TMPDIR=/dev/shm)
  endif()
endif()
