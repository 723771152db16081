# SPDX-License-Identifier: Apache-2.0
# The layers of the libraries and modules, bottom up, and the check that
# every link runs downward. A target sees only the headers of what it links
# (qv_headers), so with links downward its includes are too.
#
# A target links only targets of lower layers, and its own header-only target
# (qv_mover links qv_mover_headers). Siblings in one layer never link each
# other: MojoUtil and the numerics, the plug base and the curve plug-in, the
# mover and the follower. Tests, benchmarks and fuzzers stand above all and
# are not listed; a new library or module goes into its layer here.
set(QV_LAYERS
  0 qv_numerics MojoUtil
  1 mojo
  2 qv_plug_headers qv_plug qv_nurbs_headers QV_Nurbs
  3 qv_mover_headers qv_mover qv_path_headers qv_path
  4 QV_Mover
  5 qvhost_files qvhost_geo qvhost_suggest
  6 qv_scene qv_offscreen
  7 qvhost_preview qvhost_export qvhost_serve
  8 qvhost_commands qvhost_progress
  9 qvhost qvhost_python)

# Fails the configuration, naming the link, when a listed target links a
# listed target that is not below it.
function(qv_check_layers)
  set(layer -1)
  set(listed)
  foreach(item IN LISTS QV_LAYERS)
    if(item MATCHES "^[0-9]+$")
      set(layer ${item})
    else()
      set(layer_of_${item} ${layer})
      list(APPEND listed ${item})
    endif()
  endforeach()
  foreach(target IN LISTS listed)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(usage ${target} INTERFACE_LINK_LIBRARIES)
    if(usage)
      list(APPEND links ${usage})
    endif()
    foreach(link IN LISTS links)
      # A static library's private links reach its users as $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT DEFINED layer_of_${link} OR link STREQUAL "${target}_headers")
        continue()
      endif()
      if(NOT layer_of_${link} LESS layer_of_${target})
        message(FATAL_ERROR "layering: ${target} (layer ${layer_of_${target}}) links ${link} "
          "(layer ${layer_of_${link}}); a target links only layers below it (cmake/QvLayers.cmake)")
      endif()
    endforeach()
  endforeach()
endfunction()
