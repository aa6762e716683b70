# tavrin_feature_module(<target> URI <Tavrin.Feature> [SHARED]
#                       [SOURCES ...] [QML_FILES ...] [SINGLETONS ...] [LIBS ...])
#
# One QML module per feature folder: a static library (SHARED for the app library itself) that
# is also the QML module <URI>, with its QML beside the C++ it shows. Sources are listed by hand,
# not globbed. Every module lands in the app library (tavrin_app links them all) and in
# tavrin_quick, which the GUI tests link.
#
# The QML files go into the resources under qrc:/<URI as a path>/<file name>, e.g.
# qrc:/Tavrin/App/MinimalRoot.qml (Qt 6.4 has no loadFromModule: load that address). An engine
# finds the modules' qmldir files there once "qrc:/" is among its import paths
# (tavrin::addModuleImportPath). SINGLETONS are QML files that are singletons ("pragma Singleton").
#
# A new feature: src/features/<name>/CMakeLists.txt with
#   tavrin_feature_module(tavrin_<name> URI Tavrin.<Name>
#     SOURCES quick/<name>_page.cpp quick/<name>_page.h
#     QML_FILES quick/<Name>Screen.qml)
# src/CMakeLists.txt picks the folder up by itself.
function(tavrin_feature_module target)
  cmake_parse_arguments(M "SHARED" "URI" "SOURCES;QML_FILES;SINGLETONS;LIBS" ${ARGN})
  if(NOT M_URI)
    message(FATAL_ERROR "tavrin_feature_module(${target}): URI is required")
  endif()
  if(M_SHARED)
    add_library(${target} SHARED)
  else()
    add_library(${target} STATIC)
    set_property(GLOBAL APPEND PROPERTY TAVRIN_FEATURE_MODULES ${target})
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PUBLIC tavrin_core Qt6::Quick Qt6::Qml ${M_LIBS})
  # The generated type registration includes the module's headers by their file names.
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/quick)

  foreach(_f ${M_SINGLETONS})
    set_source_files_properties(${_f} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endforeach()
  foreach(_f ${M_QML_FILES} ${M_SINGLETONS})
    get_filename_component(_name ${_f} NAME)
    set_source_files_properties(${_f} PROPERTIES QT_RESOURCE_ALIAS ${_name})
  endforeach()

  string(REPLACE "." "/" _path ${M_URI})
  qt_add_qml_module(${target}
    URI ${M_URI}
    VERSION 1.0
    RESOURCE_PREFIX /
    NO_PLUGIN
    OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/qml/${_path}
    SOURCES ${M_SOURCES}
    QML_FILES ${M_QML_FILES} ${M_SINGLETONS})
endfunction()
