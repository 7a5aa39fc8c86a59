# Source sets are globbed per directory so that adding a file needs no edit here.

include(GNUInstallDirs)

# Where the public headers go under the install prefix: one folder of the
# project's own, so that its header folders (omu/, win32/, ...) meet no others.
set(ZUL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zulproxy)

# zul_package_target(<target>...): the targets of the package. Each gets the
# alias zulproxy::<target>, the name a user links with in a build that embeds
# this project as in one that finds it installed (cmake/zul_install.cmake
# exports them under that name).
function(zul_package_target)
  foreach(target ${ARGN})
    add_library(zulproxy::${target} ALIAS ${target})
    set_property(GLOBAL APPEND PROPERTY ZUL_PACKAGE_TARGETS ${target})
  endforeach()
endfunction()

# zul_public_headers(<target> <scope> <dir>): dir is the target's public
# include root in the build; installed, the headers are in ZUL_INSTALL_INCLUDEDIR.
function(zul_public_headers target scope dir)
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${dir}>
                             $<INSTALL_INTERFACE:${ZUL_INSTALL_INCLUDEDIR}>)
endfunction()

# zul_glob_sources(<out-var> <dir>...): every .cpp below the given directories.
function(zul_glob_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# zul_add_component(NAME <target> [DIRS <dir>...] [DEPENDS <target>...] [LIBS <lib>...]
#                   [INCLUDES <dir>...])
# One static library per component: every .cpp below its own folders (DIRS,
# default: the current source folder), nothing else. Its folders are its private
# include roots, for the internal headers beside its sources; its public headers
# come from the framework's include tree, which omu_core publishes.
# DEPENDS names the components it builds on (a name that is not a target, a
# component that has not landed, is skipped); LIBS are outside libraries and
# INCLUDES their header folders.
# Every component joins the `omu` aggregate, the wiring layer's link line and
# the package (zul_package_target).
function(zul_add_component)
  cmake_parse_arguments(ARG "" "NAME" "DIRS;DEPENDS;LIBS;INCLUDES" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(dirs)
  foreach(dir ${ARG_DIRS})
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND dirs ${dir})
  endforeach()
  zul_glob_sources(sources ${dirs})
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    set(scope PUBLIC)
    target_include_directories(${ARG_NAME} PRIVATE ${dirs})
  else()
    add_library(${ARG_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  foreach(dep ${ARG_DEPENDS})
    if(TARGET ${dep})
      target_link_libraries(${ARG_NAME} ${scope} ${dep})
    endif()
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(${ARG_NAME} ${scope} ${ARG_LIBS})
  endif()
  if(ARG_INCLUDES)
    target_include_directories(${ARG_NAME} ${scope} ${ARG_INCLUDES})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZUL_COMPONENTS ${ARG_NAME})
  set_property(GLOBAL APPEND PROPERTY ZUL_COMPONENT_DIRS ${dirs})
  zul_package_target(${ARG_NAME})
endfunction()

# zul_component_dir(<dir> NAME <target> [DEPENDS ...] [LIBS ...]): the place of a
# component in the layer order. A folder with a CMakeLists.txt of its own builds
# itself (add_subdirectory); a folder without one is built here with the given
# dependencies; a folder that does not exist yet is skipped.
function(zul_component_dir dir)
  get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(EXISTS ${abs}/CMakeLists.txt)
    add_subdirectory(${abs})
  elseif(IS_DIRECTORY ${abs})
    zul_add_component(DIRS ${abs} ${ARGN})
  endif()
endfunction()

# zul_check_component_sources(<root>): fails the configuration when a .cpp below
# root belongs to no component, so that new code cannot silently stay unbuilt.
function(zul_check_component_sources root)
  get_property(dirs GLOBAL PROPERTY ZUL_COMPONENT_DIRS)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${root}/*.cpp)
  set(orphans)
  foreach(file ${all})
    set(claimed FALSE)
    foreach(dir ${dirs})
      string(FIND "${file}" "${dir}/" at)
      if(at EQUAL 0)
        set(claimed TRUE)
        break()
      endif()
    endforeach()
    if(NOT claimed)
      list(APPEND orphans ${file})
    endif()
  endforeach()
  if(orphans)
    string(REPLACE ";" "\n  " orphans "${orphans}")
    message(FATAL_ERROR "Sources outside every component (add a zul_component_dir line "
                        "in zulframework/CMakeLists.txt, see docs/architecture.md):\n  ${orphans}")
  endif()
endfunction()

# zul_add_test_dir(<prefix> <dir> LIBS <libs>... [INCLUDES <dirs>...]): one
# GoogleTest binary per *_test.cpp file of <dir> (not recursive), named
# <prefix>_<file base name>, so a test can be built and run on its own.
# INCLUDES adds private include folders (internal headers a test reaches into).
function(zul_add_test_dir prefix dir)
  cmake_parse_arguments(ARG "" "" "LIBS;INCLUDES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(base ${test} NAME_WE)
    set(name ${prefix}_${base})
    add_executable(${name} ${test})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gtest_main GTest::gmock)
    if(ARG_INCLUDES)
      target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
