# Helpers shared by every folder's CMakeLists.txt.
include_guard(GLOBAL)

# Adds the sources of one folder (not its tests) to a library target.
# New files are picked up at the next build without editing any CMake file.
function(kd_add_folder_sources target)
  file(GLOB _srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(_srcs)
    target_sources(${target} PRIVATE ${_srcs})
  endif()
endfunction()

# Every tests/*_test.cpp of a folder becomes its own test program, so that one
# broken test file never stops the others from building. Other tests/*.cpp
# files form a fixture library linked into each of them. Both link the shared
# test-support library (toolkit/tests/support).
#   kd_add_folder_tests(LABEL <subsystem> LIBS <targets...> [ENVIRONMENT <VAR=value>])
function(kd_add_folder_tests)
  cmake_parse_arguments(T "" "LABEL;ENVIRONMENT" "LIBS" ${ARGN})
  set(_dir "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  if(NOT EXISTS "${_dir}")
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS "${_dir}/*_test.cpp")
  file(GLOB _all CONFIGURE_DEPENDS "${_dir}/*.cpp")
  set(_fixtures ${_all})
  if(_tests)
    list(REMOVE_ITEM _fixtures ${_tests})
  endif()
  set(_libs ${T_LIBS} test_support)
  if(_fixtures)
    set(_fixlib "${T_LABEL}_test_fixtures")
    add_library(${_fixlib} STATIC ${_fixtures})
    target_link_libraries(${_fixlib} PUBLIC ${_libs} GTest::gtest GTest::gmock)
    list(APPEND _libs ${_fixlib})
  endif()
  foreach(_t ${_tests})
    get_filename_component(_name "${_t}" NAME_WE)
    set(_exe "${T_LABEL}_${_name}")
    add_executable(${_exe} "${_t}")
    target_link_libraries(${_exe} PRIVATE ${_libs} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${_exe} PRIVATE
      KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KD_TEST_DIR="${_dir}"
      KD_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # NO_PRETTY_VALUES: otherwise a parameter's byte dump (pointers included)
    # becomes part of the CTest name, which then differs from build to build.
    if(T_ENVIRONMENT)
      gtest_discover_tests(${_exe}
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS ${T_LABEL} TIMEOUT 600 ENVIRONMENT "${T_ENVIRONMENT}")
    else()
      gtest_discover_tests(${_exe}
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
    endif()
  endforeach()
  # Each tests/*.cmake file may add programs, environments or fuzz targets.
  file(GLOB _extra CONFIGURE_DEPENDS "${_dir}/*.cmake")
  foreach(_x ${_extra})
    include("${_x}")
  endforeach()
  # tests_<label> builds the programs one label runs (so a sanitizer tree
  # builds only those), fuzzers the fuzz targets and their seed makers.
  get_property(_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(NOT _type STREQUAL "EXECUTABLE" OR _t MATCHES "_bench$")
      continue()
    endif()
    if(_t MATCHES "_fuzz(_seeds)?$")
      set(_group fuzzers)
    else()
      set(_group tests_${T_LABEL})
    endif()
    if(NOT TARGET ${_group})
      add_custom_target(${_group})
    endif()
    add_dependencies(${_group} ${_t})
  endforeach()
endfunction()

# A static library that may still have no sources of its own.
function(kd_add_library name)
  set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_unit.cpp")
  if(NOT EXISTS "${_stub}")
    file(WRITE "${_stub}" "// Keeps the library non-empty while its folder grows.\nnamespace { [[maybe_unused]] int kdUnit = 0; }\n")
  endif()
  add_library(${name} STATIC "${_stub}")
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()

# The audio configurations the playback tests use lie in the shared folder
# beside the source tree.
get_filename_component(KD_AUDIO_TEST_DIR "${PROJECT_SOURCE_DIR}/../shared/audio-test" ABSOLUTE)

# The environment of a real-time playback test: the ALSA capture device,
# paced by a private JACK server (dummy backend) that the test starts itself,
# named after the build tree and the given name so that ctest -j and several
# build trees can run side by side. Empty without the paced configuration:
# the test then skips.
#   kd_paced_environment(<out variable> <capture file> <server name>)
function(kd_paced_environment out capture server)
  set(_env "")
  if(EXISTS "${KD_AUDIO_TEST_DIR}/paced-capture.conf")
    string(MD5 _tree "${PROJECT_BINARY_DIR}")
    string(SUBSTRING "${_tree}" 0 10 _tree)
    set(_env "ALSA_CONFIG_PATH=${KD_AUDIO_TEST_DIR}/paced-capture.conf"
             "ALSA_CAPTURE_FILE=${capture}" "JACK_DEFAULT_SERVER=kd${_tree}-${server}"
             "JACK_NO_START_SERVER=1" "KD_AUDIO_MODE=paced")
  endif()
  set(${out} "${_env}" PARENT_SCOPE)
endfunction()
