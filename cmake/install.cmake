# `cmake --install` lays the program out as a Linux desktop program under the
# prefix: the executable in bin/, a freedesktop menu entry in
# share/applications/ and the icon at 16, 22, 24, 32 and 48 pixels in the
# hicolor theme. The program writes log.txt beside its executable, so the prefix must
# be one its user can write to (e.g. ~/.local).
if(NOT LUMETRA_BUILD_SHELL)
  return()
endif()
include(GNUInstallDirs)

set(LUMETRA_ICON_NAME quorvex-lumetra)
# As kThemeIconSizes in shell/app_icon.hpp, which draws them.
set(LUMETRA_ICON_SIZES 16 22 24 32 48)

# The icon files come from the code that draws the window's icon, so the menu,
# the window and the tray show one picture.
add_executable(lumetra_render_icons shell/resources/render_icons.cpp shell/resources/ico_file.cpp)
target_link_libraries(lumetra_render_icons PRIVATE lumetra_shell)
set(icon_folder ${CMAKE_BINARY_DIR}/icons/hicolor)
set(icon_files "")
foreach(size IN LISTS LUMETRA_ICON_SIZES)
  list(APPEND icon_files ${icon_folder}/${size}x${size}/apps/${LUMETRA_ICON_NAME}.png)
endforeach()
list(APPEND icon_files ${icon_folder}/${LUMETRA_ICON_NAME}.ico)  # for the Windows program
add_custom_command(OUTPUT ${icon_files}
  COMMAND lumetra_render_icons ${icon_folder} ${LUMETRA_ICON_NAME}
  DEPENDS lumetra_render_icons
  COMMENT "Drawing the program's icon for the icon theme, and its .ico")
add_custom_target(lumetra_icons ALL DEPENDS ${icon_files})

install(TARGETS quorvex-lumetra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(size IN LISTS LUMETRA_ICON_SIZES)
  install(FILES ${icon_folder}/${size}x${size}/apps/${LUMETRA_ICON_NAME}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The menu entry starts the executable by its full path, which is known only
# once `cmake --install --prefix` has chosen the prefix: write it then.
set(entry_template ${CMAKE_CURRENT_SOURCE_DIR}/shell/resources/quorvex-lumetra.desktop.in)
install(CODE "
  set(LUMETRA_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvex-lumetra\")
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/quorvex-lumetra.desktop\")
  message(STATUS \"Installing: \${entry}\")
  configure_file(\"${entry_template}\" \"\${entry}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${entry}\")
")
