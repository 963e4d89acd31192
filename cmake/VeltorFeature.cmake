# veltor_feature(NAME [HOST_KEYS] [RECORDS] [UNLISTED]
#   LOGIC files…       workers, file formats, veltor-cli commands: plain C++, no Qt Widgets
#   [PANEL files…]     panels, settings piece and createFeature(): Qt Widgets
#   [LOGIC_DEPS libs…] [PANEL_DEPS libs…])
# declares the libraries NAME and NAME_panel of one feature folder. The programs link every
# feature listed in src/app/features.h. HOST_KEYS: the logic defines NAME::hostKeys(), the service
# hosts the feature alone uses; without it an empty one is generated. RECORDS: likewise
# NAME::recordedRuns(), what the feature records in Veltor.db (store/recorded.h). UNLISTED: a feature of a
# test build (veltor_app_with), which the programs never link.
function(veltor_feature name)
  cmake_parse_arguments(F "HOST_KEYS;RECORDS;UNLISTED" "" "LOGIC;PANEL;LOGIC_DEPS;PANEL_DEPS" ${ARGN})
  set(FEATURE ${name})
  if(NOT F_HOST_KEYS)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/no_host_keys.cpp.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${name}_no_host_keys.cpp @ONLY)
    list(APPEND F_LOGIC ${CMAKE_CURRENT_BINARY_DIR}/${name}_no_host_keys.cpp)
  endif()
  if(NOT F_RECORDS)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/no_records.cpp.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${name}_no_records.cpp @ONLY)
    list(APPEND F_LOGIC ${CMAKE_CURRENT_BINARY_DIR}/${name}_no_records.cpp)
  endif()
  add_library(${name} STATIC ${F_LOGIC})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC cli fetch core config platform ${F_LOGIC_DEPS})
  if(NOT F_UNLISTED)
    set_property(GLOBAL APPEND PROPERTY VELTOR_FEATURE_LOGIC ${name})
  endif()
  if(NOT F_PANEL)
    # A feature without a window part still answers createFeature(), with nothing.
    configure_file(${PROJECT_SOURCE_DIR}/cmake/no_panel.cpp.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${name}_no_panel.cpp @ONLY)
    set(F_PANEL ${CMAKE_CURRENT_BINARY_DIR}/${name}_no_panel.cpp)
  endif()
  add_library(${name}_panel STATIC ${F_PANEL})
  set_target_properties(${name}_panel PROPERTIES AUTOMOC ON)
  target_link_libraries(${name}_panel PUBLIC ${name} shell_frame ${F_PANEL_DEPS})
  if(NOT F_UNLISTED)
    set_property(GLOBAL APPEND PROPERTY VELTOR_FEATURE_PANELS ${name}_panel)
  endif()
endfunction()

# veltor_app_with(NAME FEATURE…)
# A test build's copy of the app libraries with FEATURE… after the program's features:
# NAME_features (the window's, like app_features) and NAME_commands (veltor-cli's, like
# app_commands). The features are declared with veltor_feature(… UNLISTED …).
function(veltor_app_with name)
  set(entries "")
  foreach(feature ${ARGN})
    string(APPEND entries " X(${feature})")
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_include)
  file(WRITE ${dir}/veltor_extra_features.h.in
       "#pragma once\n#define VELTOR_EXTRA_FEATURES(X)${entries}\n")
  configure_file(${dir}/veltor_extra_features.h.in ${dir}/veltor_extra_features.h COPYONLY)
  get_property(logic GLOBAL PROPERTY VELTOR_FEATURE_LOGIC)
  get_property(panels GLOBAL PROPERTY VELTOR_FEATURE_PANELS)
  set(extra_panels "")
  foreach(feature ${ARGN})
    list(APPEND extra_panels ${feature}_panel)
  endforeach()
  set(app ${PROJECT_SOURCE_DIR}/src/app)
  add_library(${name}_commands STATIC ${app}/cli_commands.cpp ${app}/host_keys.cpp)
  target_include_directories(${name}_commands BEFORE PUBLIC ${dir} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name}_commands PUBLIC cli schedule ${logic} ${ARGN})
  add_library(${name}_features STATIC ${app}/window_features.cpp)
  target_include_directories(${name}_features BEFORE PUBLIC ${dir} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name}_features PUBLIC ${name}_commands shell_main ${panels}
                        ${extra_panels})
endfunction()

# The feature folders named in src/app/features.h, in their order.
function(veltor_listed_features out)
  # Read whole: file(STRINGS) would take the line-continuation backslash for an escape of the
  # list separator and merge the entries into one.
  file(READ ${PROJECT_SOURCE_DIR}/src/app/features.h text)
  string(REGEX MATCHALL "\n *X\\([a-z0-9_]+\\)" entries "${text}")
  set(names)
  foreach(entry ${entries})
    string(REGEX REPLACE "^\n *X\\(([a-z0-9_]+)\\)$" "\\1" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
