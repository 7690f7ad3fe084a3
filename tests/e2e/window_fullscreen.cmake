# The main window's full screen for a remote desktop, in the real window under Xvfb with a window
# manager: the X server's view of the window after each switch.
find_program(OPENBOX_PROGRAM openbox)
find_program(XDOTOOL_PROGRAM xdotool)
find_program(XVNC_PROGRAM Xvnc)
if(OPENBOX_PROGRAM AND XDOTOOL_PROGRAM AND XVNC_PROGRAM)
  add_test(NAME e2e.window_fullscreen
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_fullscreen.sh $<TARGET_FILE:quorv_test_devices> ${CMAKE_CURRENT_LIST_DIR})
  # xvfb-run -a picks its display number racily: the Xvfb tests never start at the same time.
  set_tests_properties(e2e.window_fullscreen PROPERTIES LABELS e2e TIMEOUT 240 RESOURCE_LOCK xvfb_display)
endif()
