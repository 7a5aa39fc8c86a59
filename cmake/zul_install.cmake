# Install rules: the libraries and their public headers, the exported target
# set (zulproxy::<target>, see zul_package_target), the package config with its
# version file and the find module for TinyXML, and a pkg-config file for the
# host library. Included by the top-level CMakeLists.txt after every target.
include(CMakePackageConfigHelpers)

set(ZUL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zulproxy)

get_property(zul_package_targets GLOBAL PROPERTY ZUL_PACKAGE_TARGETS)
install(TARGETS ${zul_package_targets} EXPORT zulproxyTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/ ${PROJECT_SOURCE_DIR}/zulframework/include/
                  ${PROJECT_SOURCE_DIR}/zulserver/include/
        DESTINATION ${ZUL_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(EXPORT zulproxyTargets NAMESPACE zulproxy:: DESTINATION ${ZUL_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zulproxyConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zulproxyConfig.cmake
                              INSTALL_DESTINATION ${ZUL_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zulproxyConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zulproxyConfig.cmake ${PROJECT_BINARY_DIR}/zulproxyConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/FindTinyXML.cmake
        DESTINATION ${ZUL_PACKAGE_DIR})

# The pkg-config file names its prefix relative to its own folder, so that the
# tree works wherever `cmake --install --prefix` puts it.
set(zul_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZUL_PC_PREFIX_FROM_PCDIR /${zul_pc_dir} /)
string(REGEX REPLACE "/$" "" ZUL_PC_PREFIX_FROM_PCDIR "${ZUL_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qvzulsrv.pc.in ${PROJECT_BINARY_DIR}/qvzulsrv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qvzulsrv.pc DESTINATION ${zul_pc_dir})
