# SPDX-License-Identifier: Apache-2.0
# Installing qvhost (cmake --install BUILD --prefix P) and packaging it for Debian (cpack -G DEB):
# the program, the host libraries and the plug-ins it loads, the example scenes and the docs.
#
# The layout under the prefix, every place relative to the program so that
# the installed tree can be moved (or unpacked anywhere, as the tests do):
#   bin/qvhost
#   lib/qvhost/libmojo.so, libMojoUtil.so  the host stand-in's libraries
#   lib/qvhost/plugins/*.so                the modules qvhost loads by default
#   share/qvhost/examples/*.json           the example scenes
#   share/doc/qvhost/                      README.md, LICENSE, the docs and their images
# The program finds its plug-ins at QV_INSTALL_PLUGIN_DIR from bin/ (and, in
# the build tree, at ../plugins); "qvhost info" says where it looked.
set(QV_INSTALL_LIB_DIR lib/qvhost)
set(QV_INSTALL_PLUGIN_DIR ${QV_INSTALL_LIB_DIR}/plugins)
set(QV_INSTALL_EXAMPLE_DIR share/qvhost/examples)
set(QV_INSTALL_DOC_DIR share/doc/qvhost)

# The program, its libraries and its modules find each other through
# $ORIGIN, never through the build tree.
set_target_properties(qvhost PROPERTIES INSTALL_RPATH "$ORIGIN/../${QV_INSTALL_LIB_DIR}")
set_target_properties(mojo MojoUtil PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(QV_Mover QV_Nurbs PROPERTIES INSTALL_RPATH "$ORIGIN/..")
# Paths relative to the program, for its default plug-in and example directories.
target_compile_definitions(qvhost PRIVATE
  QV_INSTALL_PLUGIN_DIR="../${QV_INSTALL_PLUGIN_DIR}"
  QV_INSTALL_EXAMPLE_DIR="../${QV_INSTALL_EXAMPLE_DIR}"
  QV_INSTALL_DOC_DIR="../${QV_INSTALL_DOC_DIR}")

install(TARGETS qvhost RUNTIME DESTINATION bin)
install(TARGETS mojo MojoUtil LIBRARY DESTINATION ${QV_INSTALL_LIB_DIR})
install(TARGETS QV_Mover QV_Nurbs LIBRARY DESTINATION ${QV_INSTALL_PLUGIN_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QV_INSTALL_EXAMPLE_DIR}
  FILES_MATCHING PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${QV_INSTALL_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QV_INSTALL_DOC_DIR}
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# cpack -G DEB in the build directory: a package "qvhost" installing under
# /usr, its dependencies read from the binaries (dpkg-shlibdeps), the host
# libraries found in the package itself.
set(CPACK_PACKAGE_NAME qvhost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QV_Mover developers")
set(CPACK_PACKAGE_CONTACT "QV_Mover developers <qvhost@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reference host that runs QV_Mover and QV_Nurbs scene files")
set(CPACK_PACKAGE_DESCRIPTION
  "Loads the plug-in modules through their entry points, runs scenes from JSON files and exports\
 what their objects do as CSV tracks, glTF and PNG previews.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/lib)
# Previews draw with Mesa's software EGL when no GPU driver is installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, libegl-mesa0")
# The package's binaries without their debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
