# The user guide's programs (docs/guide.md), each built and run as a test: by
# the project's own build (examples/CMakeLists.txt) and by the outside consumer
# (examples/consumer), which links them with the installed or embedded package.
# REQUIRES: the targets zulproxy::qvzulsrv and zulproxy::zulmodule.
set(ZUL_GUIDE_DIR ${CMAKE_CURRENT_LIST_DIR})

# zul_guide_program(<name> LIBS <libs>... [SOURCES <files>...] [EXPECT <regex>...]):
# builds <name>.cpp (and SOURCES, relative to examples/) as guide_<name> and
# runs it as the test guide_<name>, which passes when it exits 0 and its output
# matches every EXPECT.
function(zul_guide_program name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;EXPECT" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${ZUL_GUIDE_DIR}/../)
  add_executable(guide_${name} ${ZUL_GUIDE_DIR}/${name}.cpp ${ARG_SOURCES})
  target_include_directories(guide_${name} PRIVATE ${ZUL_GUIDE_DIR}/..)
  target_link_libraries(guide_${name} PRIVATE ${ARG_LIBS})
  add_test(NAME guide_${name}
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:guide_${name}> "-DEXPECT=${ARG_EXPECT}"
                   -P ${ZUL_GUIDE_DIR}/run_program.cmake)
endfunction()

zul_guide_program(host_rules LIBS zulproxy::qvzulsrv Threads::Threads ${CMAKE_DL_LIBS}
                  SOURCES zulhost/stderr_tracer.cpp EXPECT "a Dispatch after Stop is abandoned")
zul_guide_program(root_locator LIBS zulproxy::zulmodule
                  EXPECT "IThreadPool +offered" "Cannot get IPersistentStorage interface")
zul_guide_program(pool_and_timer LIBS zulproxy::zulmodule EXPECT "after the timer")
zul_guide_program(trace_files LIBS zulproxy::zulmodule
                  EXPECT "== guide[0-9-]+T[0-9]+_0001[.]log\n" "== guide[0-9-]+T[0-9]+[.]log[.]enc1\n"
                         "line 6 of the series")
zul_guide_program(scheduler LIBS zulproxy::zulmodule
                  EXPECT "receiver: schedule 1 is due" "after the restart: schedule 2 of kind 0x874a7faa")
