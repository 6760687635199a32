# Corpus replay in the normal build: each fuzz target (fuzz/targets/Fuzz<Name>.cpp) is linked
# with a plain driver and run over fuzz/corpus/<name>/ as a test, so inputs that once found a
# fault stay fixed without libFuzzer or clang. Included from the top CMakeLists.txt.
add_library(tarnex_fuzz_replay STATIC ${CMAKE_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
target_include_directories(tarnex_fuzz_replay PUBLIC ${CMAKE_SOURCE_DIR})

# The targets that read the program's data files: they need the program's file library, which
# is built with the program only.
set(TARNEX_FUZZ_APP_FILE_TARGETS pestfiles)

file(GLOB TARNEX_FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/targets/Fuzz*.cpp)
foreach(src ${TARNEX_FUZZ_TARGET_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "^Fuzz" "" name ${stem})
  string(TOLOWER ${name} name)
  set(needsapp FALSE)
  if(name IN_LIST TARNEX_FUZZ_APP_FILE_TARGETS)
    set(needsapp TRUE)
    if(NOT TARNEX_BUILD_APP)
      continue()
    endif()
  endif()
  add_executable(fuzz_replay_${name} ${src} ${CMAKE_SOURCE_DIR}/fuzz/FuzzReplayMain.cpp)
  target_link_libraries(fuzz_replay_${name} PRIVATE tarnex tarnex_fuzz_replay)
  if(needsapp)
    target_link_libraries(fuzz_replay_${name} PRIVATE ostrelpeststandard_files)
  endif()
  add_test(NAME fuzz_replay_${name}
           COMMAND fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_replay_${name} PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")
endforeach()

add_executable(test_FuzzReplay ${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzReplay_test.cpp)
target_link_libraries(test_FuzzReplay PRIVATE tarnex_fuzz_replay GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_FuzzReplay DISCOVERY_TIMEOUT 60)
