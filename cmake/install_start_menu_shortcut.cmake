# Run by `cmake --install` on Windows: a Start-menu shortcut to the installed window
# program, in the installing user's own Start-menu folder (Windows' counterpart of
# the desktop entry). GTS_GUI_EXE is the program's path below the install prefix.
set(exe "${CMAKE_INSTALL_PREFIX}/${GTS_GUI_EXE}")
file(TO_NATIVE_PATH "${exe}" exe)
set(link "$ENV{APPDATA}/Microsoft/Windows/Start Menu/Programs/KESTRAVO Track 분석기.lnk")
file(TO_NATIVE_PATH "${link}" link)
message(STATUS "Installing: ${link}")
execute_process(
  COMMAND powershell -NoProfile -NonInteractive -Command
          "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('${link}'); $s.TargetPath = '${exe}'; $s.Save()"
  RESULT_VARIABLE result)
if(NOT result STREQUAL "0")
  message(WARNING "The Start-menu shortcut could not be made (${result})")
endif()
