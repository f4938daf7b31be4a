# The Windows cross build with the prefix of scripts/build-windows-deps.sh:
# Qt, libcurl (Schannel, SFTP through libssh2) and libxlsxwriter are found
# there; the DLLs the window needs are put beside the programs in the build
# tree (so they run under wine) and into the installed folder.
set(KESTRIVO_DEPS_PREFIX ${KESTRIVO_WINDOWS_DEPS})
foreach(part lib/cmake/CURL/CURLConfig.cmake lib/libssh2.a lib/libxlsxwriter.a include/xlsxwriter.h
             lib/cmake/Qt6/Qt6Config.cmake)
  if(part MATCHES "Qt6" AND DEFINED KESTRIVO_BUILD_GUI AND NOT KESTRIVO_BUILD_GUI)
    continue() # mail and the transports without the window
  endif()
  if(NOT EXISTS ${KESTRIVO_DEPS_PREFIX}/${part})
    message(FATAL_ERROR "KESTRIVO_WINDOWS_DEPS=${KESTRIVO_DEPS_PREFIX} has no ${part}: "
                        "run scripts/build-windows-deps.sh ${KESTRIVO_DEPS_PREFIX}")
  endif()
endforeach()
set(KESTRIVO_WINDOWS_FULL ON)
# The toolchain file confines every search to its find root; the prefix is one more root.
list(APPEND CMAKE_FIND_ROOT_PATH ${KESTRIVO_DEPS_PREFIX})
list(PREPEND CMAKE_PREFIX_PATH ${KESTRIVO_DEPS_PREFIX})
# moc, rcc and uic are the host's: Debian's qt6-base-dev, the version the prefix was built with.
set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt's host tools' CMake files")

set(KESTRIVO_WINDOWS_DLLS
    ${KESTRIVO_DEPS_PREFIX}/bin/Qt6Core.dll ${KESTRIVO_DEPS_PREFIX}/bin/Qt6Gui.dll
    ${KESTRIVO_DEPS_PREFIX}/bin/Qt6Widgets.dll ${KESTRIVO_DEPS_PREFIX}/bin/Qt6Network.dll
    # Qt's DLLs are linked against the MinGW runtime DLLs; the programs themselves are static.
    ${KESTRIVO_DEPS_PREFIX}/bin/libstdc++-6.dll ${KESTRIVO_DEPS_PREFIX}/bin/libgcc_s_seh-1.dll
    ${KESTRIVO_DEPS_PREFIX}/bin/libwinpthread-1.dll)
# Folder/plugin: the Windows platform, the minimal one (windows drawn in memory,
# for the tests), the native style, and the image formats of the artwork.
set(KESTRIVO_WINDOWS_PLUGINS platforms/qwindows platforms/qminimal styles/qwindowsvistastyle
    imageformats/qico imageformats/qgif)
# Qt reads its plugins from the program's folder and its own texts (the
# Turkish "Tamam", "İptal" of the standard buttons) from translations/.
set(KESTRIVO_WINDOWS_QT_CONF ${CMAKE_CURRENT_LIST_DIR}/windows-qt.conf)
set(KESTRIVO_WINDOWS_QT_TRANSLATION /usr/share/qt6/translations/qtbase_tr.qm)

# Copies the runtime files into the folder of TARGET (extra DLL names of the
# prefix's bin/ after it, e.g. Qt6Test), as a step of building TARGET.
function(kestrivo_windows_runtime target)
  get_target_property(out ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT out)
    set(out ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(sources ${KESTRIVO_WINDOWS_DLLS})
  foreach(name IN LISTS ARGN)
    list(APPEND sources ${KESTRIVO_DEPS_PREFIX}/bin/${name}.dll)
  endforeach()
  set(outputs)
  set(commands)
  foreach(file IN LISTS sources)
    get_filename_component(name ${file} NAME)
    list(APPEND outputs ${out}/${name})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${out}/${name})
  endforeach()
  foreach(plugin IN LISTS KESTRIVO_WINDOWS_PLUGINS)
    get_filename_component(folder ${plugin} DIRECTORY)
    list(APPEND sources ${KESTRIVO_DEPS_PREFIX}/plugins/${plugin}.dll)
    list(APPEND outputs ${out}/${plugin}.dll)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/${folder}
         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTRIVO_DEPS_PREFIX}/plugins/${plugin}.dll ${out}/${plugin}.dll)
  endforeach()
  list(APPEND sources ${KESTRIVO_WINDOWS_QT_CONF} ${KESTRIVO_WINDOWS_QT_TRANSLATION})
  list(APPEND outputs ${out}/qt.conf ${out}/translations/qtbase_tr.qm)
  list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTRIVO_WINDOWS_QT_CONF} ${out}/qt.conf
       COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/translations
       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTRIVO_WINDOWS_QT_TRANSLATION} ${out}/translations/)
  add_custom_command(OUTPUT ${outputs} ${commands} DEPENDS ${sources}
                     COMMENT "Qt and MinGW runtime beside ${target}" VERBATIM)
  add_custom_target(${target}_runtime DEPENDS ${outputs})
  add_dependencies(${target} ${target}_runtime)
endfunction()

# `cmake --install <build> --prefix <folder>`: one folder that runs as it is
# (the programs, the DLLs, qt.conf, platforms/, styles/, imageformats/,
# iconengines/, translations/); the installer is made from it.
# The programs themselves are installed by packaging/.
function(kestrivo_install_windows_runtime)
  if(NOT TARGET kestrivo)
    return()
  endif()
  install(FILES ${KESTRIVO_WINDOWS_DLLS} DESTINATION .)
  foreach(plugin IN LISTS KESTRIVO_WINDOWS_PLUGINS)
    get_filename_component(folder ${plugin} DIRECTORY)
    install(FILES ${KESTRIVO_DEPS_PREFIX}/plugins/${plugin}.dll DESTINATION ${folder})
  endforeach()
  install(FILES ${KESTRIVO_WINDOWS_QT_CONF} DESTINATION . RENAME qt.conf)
  install(FILES ${KESTRIVO_WINDOWS_QT_TRANSLATION} DESTINATION translations)
endfunction()
