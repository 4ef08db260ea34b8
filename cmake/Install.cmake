# What `cmake --install` puts where, and the Debian package CPack makes of it.
#
#   bin/                       vexolite, vexolite-starfield (and vexolite-help once it is built)
#   lib/vexolite/              the filter module, found by vexolite from bin/../lib/vexolite
#   share/NorvaneSoftware/Vexolite Pro 3/Manual/
#                              the manual, in the product common folder the runtime computes
#   share/man/man1/            vexolite.1.gz, vexolite-starfield.1.gz, vexolite-help.1.gz
#   share/applications/        the options dialog and "open an image with the filter's dialog"
#   share/icons/hicolor/       their icon
#   share/bash-completion/, share/zsh/vendor-completions/
#                              shell completion of vexolite
#   share/doc/vexolite/        README, copyright, changelog and the sample star field
#   <GIMP plug-in folder>/vexolite-pro-3/
#                              the GIMP plug-in, with a link to the module beside it; with a
#                              prefix below $HOME also linked from ~/.config/GIMP/2.10/plug-ins/
#
# The package is made from a build configured for the prefix /usr (preset "package"):
#   cmake --preset package && cmake --build --preset package && cpack --preset package

set(VEXOLITE_PRODUCT_COMMON_DIR "${CMAKE_INSTALL_DATADIR}/NorvaneSoftware/Vexolite Pro 3")
set(VEXOLITE_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/vexolite")
set(VEXOLITE_LIBRARY_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS vexolite vexolite-starfield RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The help viewer and its manual arrive with the dialogs; they install once they exist.
if(TARGET vexolite-help)
  install(TARGETS vexolite-help RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/docs/manual)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/manual/ DESTINATION "${VEXOLITE_PRODUCT_COMMON_DIR}/Manual")
endif()
install(TARGETS VexolitePro3 LIBRARY DESTINATION ${VEXOLITE_INSTALL_MODULEDIR}
        PERMISSIONS ${VEXOLITE_LIBRARY_PERMISSIONS})

# The manual page and the changelog go in compressed, as man and Debian expect them (gzip -n:
# no name or time stamp, so the same page gives the same bytes).
find_program(VEXOLITE_GZIP gzip REQUIRED)
set(compressed_dir ${CMAKE_BINARY_DIR}/compressed)
set(compressed_files)
foreach(pair "docs/vexolite.1;vexolite.1.gz" "docs/vexolite-starfield.1;vexolite-starfield.1.gz"
             "docs/vexolite-help.1;vexolite-help.1.gz"
             "packaging/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  get_filename_component(plain ${target} NAME_WLE)
  add_custom_command(OUTPUT ${compressed_dir}/${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${source} ${compressed_dir}/${plain}
    COMMAND ${VEXOLITE_GZIP} -9nf ${compressed_dir}/${plain}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND compressed_files ${compressed_dir}/${target})
endforeach()
add_custom_target(vexolite_compressed_docs ALL DEPENDS ${compressed_files})
install(FILES ${compressed_dir}/vexolite.1.gz ${compressed_dir}/vexolite-starfield.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET vexolite-help)
  install(FILES ${compressed_dir}/vexolite-help.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${compressed_dir}/changelog.gz packaging/copyright README.md DESTINATION ${VEXOLITE_DOC_DIR})
install(FILES samples/starfield.tif samples/README.md DESTINATION ${VEXOLITE_DOC_DIR}/examples)

install(FILES packaging/vexolite-options.desktop packaging/vexolite-edit.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/vexolite.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Shell completion, where bash-completion and zsh look for it.
install(FILES packaging/completion/vexolite.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME vexolite)
install(FILES packaging/completion/_vexolite DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The GIMP plug-in: GIMP 2.10 runs the program of the plug-in folder that bears the folder's
# name. The folder is GIMP's system one taken relative to GIMP's own prefix, so that any
# installation stays inside its prefix; with the prefix /usr it is the folder GIMP reads.
if(TARGET vexolite-pro-3)
  pkg_get_variable(gimp_libdir gimp-2.0 gimplibdir)
  pkg_get_variable(gimp_prefix gimp-2.0 prefix)
  cmake_path(IS_PREFIX gimp_prefix "${gimp_libdir}" NORMALIZE libdir_below_prefix)
  if(libdir_below_prefix)
    cmake_path(RELATIVE_PATH gimp_libdir BASE_DIRECTORY "${gimp_prefix}" OUTPUT_VARIABLE gimp_libdir)
  endif()
  set(VEXOLITE_GIMP_PLUGIN_DIR "${gimp_libdir}/plug-ins" CACHE STRING
      "GIMP 2.10's plug-in folder (relative: below the install prefix)")
  set(plugin_folder "${VEXOLITE_GIMP_PLUGIN_DIR}/vexolite-pro-3")
  install(TARGETS vexolite-pro-3 RUNTIME DESTINATION "${plugin_folder}")
  # The module beside the plug-in is a relative link to the installed one.
  if(IS_ABSOLUTE "${plugin_folder}")
    set(link_folder "${plugin_folder}")
    set(module_file "${CMAKE_INSTALL_PREFIX}/${VEXOLITE_INSTALL_MODULEDIR}/VexolitePro3.so")
    file(RELATIVE_PATH module_link "${link_folder}" "${module_file}")
  else()
    file(RELATIVE_PATH module_link "/prefix/${plugin_folder}" "/prefix/${VEXOLITE_INSTALL_MODULEDIR}/VexolitePro3.so")
    set(link_folder "\${CMAKE_INSTALL_PREFIX}/${plugin_folder}")
  endif()
  install(CODE "
    set(link \"\$ENV{DESTDIR}${link_folder}/VexolitePro3.so\")
    message(STATUS \"Installing: \${link} -> ${module_link}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${module_link}\" \"\${link}\" SYMBOLIC)")
  # GIMP looks for plug-ins only in its own prefix and in the user's GIMP folder. An install into
  # the user's own prefix (below $HOME, such as ~/.local) links the plug-in folder into the
  # user's GIMP folder; any other prefix but GIMP's is told the one command that does it.
  # Package builds (DESTDIR) install into GIMP's prefix and are left alone.
  if(NOT IS_ABSOLUTE "${plugin_folder}")
    install(CODE "
      set(installed \"\${CMAKE_INSTALL_PREFIX}/${plugin_folder}\")
      set(config_home \"\$ENV{XDG_CONFIG_HOME}\")
      if(NOT config_home)
        set(config_home \"\$ENV{HOME}/.config\")
      endif()
      set(user_folder \"\${config_home}/GIMP/2.10/plug-ins\")
      set(home \"\$ENV{HOME}\")
      set(below_home FALSE)
      if(home)
        cmake_path(IS_PREFIX home \"\${CMAKE_INSTALL_PREFIX}\" NORMALIZE below_home)
      endif()
      if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND NOT CMAKE_INSTALL_PREFIX STREQUAL \"${gimp_prefix}\")
        if(below_home)
          set(entry \"\${user_folder}/vexolite-pro-3\")
          if(EXISTS \"\${entry}\" AND NOT IS_SYMLINK \"\${entry}\")
            message(WARNING \"\${entry} exists and is not a link: the GIMP plug-in in \${installed} was not linked there\")
          else()
            file(MAKE_DIRECTORY \"\${user_folder}\")
            file(REMOVE \"\${entry}\")
            file(CREATE_LINK \"\${installed}\" \"\${entry}\" SYMBOLIC)
            message(STATUS \"GIMP plug-in: \${entry} -> \${installed}\")
          endif()
        else()
          message(STATUS \"GIMP does not look in \${installed}; to use the plug-in run: ln -s '\${installed}' '\${user_folder}/'\")
        endif()
      endif()")
  endif()
endif()

# The Debian package: one package with everything above; its library dependencies come from
# dpkg-shlibdeps. The OpenGL libraries dispatch to Mesa's drivers, which the preview's software
# path needs; GIMP is only suggested, for the plug-in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexolite)
set(CPACK_PACKAGE_VENDOR "Norvane Software")
set(CPACK_PACKAGE_CONTACT "Vexolite developer <dev@vexolite.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, libegl-mesa0, libglx-mesa0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gimp")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack indents the lines after the first and turns the empty one into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "star effects filter for astronomical photographs
Vexolite Pro 3 adds diffraction spikes, soft flares and ring flares to the
stars of an astronomical photograph. It finds the stars itself and paints
the effects in linear light, for 8-bit, 16-bit and floating-point images.

This package contains the filter module, the vexolite command-line host
(TIFF, PNG, FITS and JPEG files), the vexolite-starfield test image
generator and the plug-in that runs the filter inside GIMP 2.10.")
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Install prefix ${CMAKE_INSTALL_PREFIX}: a Debian package wants the preset 'package' (prefix /usr)")
endif()
include(CPack)
