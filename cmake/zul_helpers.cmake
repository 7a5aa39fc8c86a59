# Source sets are globbed per directory so that adding a file needs no edit here.

# zul_glob_sources(<out-var> <dir>...): every .cpp below the given directories.
function(zul_glob_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# zul_add_test_dir(<prefix> <dir> LIBS <libs>...): one GoogleTest binary per
# *_test.cpp file of <dir> (not recursive), named <prefix>_<file base name>, so a
# test can be built and run on its own.
function(zul_add_test_dir prefix dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(base ${test} NAME_WE)
    set(name ${prefix}_${base})
    add_executable(${name} ${test})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
