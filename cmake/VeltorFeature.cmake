# veltor_feature(NAME
#   LOGIC files…       workers, file formats, veltor-cli commands: plain C++, no Qt Widgets
#   [PANEL files…]     panels, settings piece and createFeature(): Qt Widgets
#   [LOGIC_DEPS libs…] [PANEL_DEPS libs…])
# declares the libraries NAME and NAME_panel of one feature folder. The programs link every
# feature listed in src/app/features.h.
function(veltor_feature name)
  cmake_parse_arguments(F "" "" "LOGIC;PANEL;LOGIC_DEPS;PANEL_DEPS" ${ARGN})
  add_library(${name} STATIC ${F_LOGIC})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC cli fetch core config platform ${F_LOGIC_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELTOR_FEATURE_LOGIC ${name})
  if(F_PANEL)
    add_library(${name}_panel STATIC ${F_PANEL})
    set_target_properties(${name}_panel PROPERTIES AUTOMOC ON)
    target_link_libraries(${name}_panel PUBLIC ${name} shell_frame ${F_PANEL_DEPS})
    set_property(GLOBAL APPEND PROPERTY VELTOR_FEATURE_PANELS ${name}_panel)
  endif()
endfunction()

# The feature folders named in src/app/features.h, in their order.
function(veltor_listed_features out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/app/features.h lines REGEX "^ *X\\([a-z0-9_]+\\)")
  # Every line but the last ends in the macro's backslash, which would escape the list separator.
  string(REPLACE "\\" "" lines "${lines}")
  set(names)
  foreach(line ${lines})
    string(REGEX REPLACE "^ *X\\(([a-z0-9_]+)\\).*" "\\1" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
