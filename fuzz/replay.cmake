# Corpus replay in the normal build: each fuzz target (fuzz/targets/Fuzz<Name>.cpp) is linked
# with a plain driver and run over fuzz/corpus/<name>/ as a test, so inputs that once found a
# fault stay fixed without libFuzzer or clang. Included from the top CMakeLists.txt.
add_library(tarnex_fuzz_replay STATIC ${CMAKE_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
target_include_directories(tarnex_fuzz_replay PUBLIC ${CMAKE_SOURCE_DIR})

file(GLOB TARNEX_FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/targets/Fuzz*.cpp)
foreach(src ${TARNEX_FUZZ_TARGET_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "^Fuzz" "" name ${stem})
  string(TOLOWER ${name} name)
  add_executable(fuzz_replay_${name} ${src} ${CMAKE_SOURCE_DIR}/fuzz/FuzzReplayMain.cpp)
  target_link_libraries(fuzz_replay_${name} PRIVATE tarnex tarnex_fuzz_replay)
  add_test(NAME fuzz_replay_${name}
           COMMAND fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_replay_${name} PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")
endforeach()

add_executable(test_FuzzReplay ${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzReplay_test.cpp)
target_link_libraries(test_FuzzReplay PRIVATE tarnex_fuzz_replay GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_FuzzReplay DISCOVERY_TIMEOUT 60)
