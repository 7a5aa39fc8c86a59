# FindTinyXML: the TinyXML library (Debian's libtinyxml-dev ships no CMake package).
#
# Sets TinyXML_FOUND, TinyXML_INCLUDE_DIR and TinyXML_LIBRARY, and defines the
# imported target TinyXML::TinyXML. Installed beside zulproxy's package config,
# which finds TinyXML through it for the XML storage's link line.
find_path(TinyXML_INCLUDE_DIR tinyxml.h)
find_library(TinyXML_LIBRARY tinyxml)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(TinyXML REQUIRED_VARS TinyXML_LIBRARY TinyXML_INCLUDE_DIR)

if(TinyXML_FOUND AND NOT TARGET TinyXML::TinyXML)
  add_library(TinyXML::TinyXML UNKNOWN IMPORTED)
  set_target_properties(TinyXML::TinyXML PROPERTIES
    IMPORTED_LOCATION "${TinyXML_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TinyXML_INCLUDE_DIR}")
endif()
mark_as_advanced(TinyXML_INCLUDE_DIR TinyXML_LIBRARY)
