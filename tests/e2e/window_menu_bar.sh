#!/bin/sh
# The menu bar of the real application window (GTK + WebKitGTK) under Xvfb with a window manager:
# a script the host injects into the page (QUORV_TEST_PAGE_SCRIPT) switches the page's theme, and
# the test reads the menu bar's pixels from the X server: dark while the page is dark, light while
# it is light. A double click on the page's title bar maximises the window and a second one gives
# its size back. Then the menus as this system shows them: no Hide or other item of another desktop
# in the Quorv menu, About naming the version, Help naming it and opening the log folder, and the
# item after About Quorv is Quit Quorv, which ends the program. The Edit menu shows its shortcuts,
# and its Copy and Paste act on the page's focused field through the desktop's clipboard.
# usage: window_menu_bar.sh PROGRAM DIR_OF_THIS_SCRIPT VERSION
set -eu
PROGRAM=$1
VERSION=$3
E2E=$2
HERE=$E2E/window_menu_bar
. "$E2E"/window_test.sh
page_script "$HERE/page_script.js"

cat >"$WORK/inside.sh" <<'INSIDE'
#!/bin/sh
set -u
WORK=$1
PROGRAM=$2
. "$E2E_DIR/x_session.sh"
start_window_manager
QUORV_TEST_MENU_FILE="$WORK/menus.txt" QUORV_TEST_PAGE_SCRIPT="$WORK/page_script.js" "$PROGRAM" >"$WORK/program.log" 2>&1 &
APP=$!
wait_report "page ready" $((2 * START_SECONDS)) || fail "the page never reported"
WIN=$(xdotool search --onlyvisible --name '^Quorv$' | head -n1)
[ -n "$WIN" ] || fail "no Quorv window"
# The window's client area on the screen; the menu bar is its top strip (20 px of it are read).
eval "$(xdotool getwindowgeometry --shell "$WIN")"
# step N THEME: the page switches to THEME and reports "done N".
step() {
    echo "$1 $2" >"$WORK/reports.txt.step"
    wait_report "done $1" || fail "the page did not switch to $2"
    grep "\"name\":\"done $1\"" "$WORK/reports.txt" | head -n1 | grep -q '"ok":true' || fail "the page is not $2: $(grep "done $1" "$WORK/reports.txt")"
}
# bar_level: the mean brightness (0..1) of the menu bar strip, "Quorv File Edit ..." included.
bar_level() {
    shot bar
    convert "$WORK/bar.png" -crop "${WIDTH}x20+${X}+${Y}" +repage -colorspace Gray -format "%[fx:mean]" info: 2>/dev/null || echo -1
}
# bar_is dark|light: the strip settles below 0.3 or above 0.7 within WAIT_SECONDS.
level=
bar_is() {
    level=$(bar_level)
    case $1 in
    dark) python3 -c 'import sys; sys.exit(0 if 0 <= float(sys.argv[1]) < 0.3 else 1)' "$level" ;;
    light) python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) > 0.7 else 1)' "$level" ;;
    esac
}
for pass in 1 2; do
    step "${pass}1" dark
    if wait_until "$WAIT_SECONDS" bar_is dark; then echo "ok   the menu bar is dark with the dark page (brightness $level)"; else check_fail "the menu bar stays at brightness $level with the dark page"; fi
    cp "$WORK/bar.png" "$WORK/menu-bar-dark.png"
    step "${pass}2" light
    if wait_until "$WAIT_SECONDS" bar_is light; then echo "ok   the menu bar is light with the light page (brightness $level)"; else check_fail "the menu bar stays at brightness $level with the light page"; fi
    cp "$WORK/bar.png" "$WORK/menu-bar-light.png"
done
step 31 dark
wait_until "$WAIT_SECONDS" bar_is dark || check_fail "the menu bar did not go dark again ($level)"

# A double click on an empty part of the page's title bar maximises the window; another gives it
# its size back.
wm_state() {
    case "$(xprop -id "$WIN" _NET_WM_STATE 2>/dev/null)" in
    *_NET_WM_STATE_MAXIMIZED_VERT*) echo maximized ;;
    *) echo normal ;;
    esac
}
is_state() { [ "$(wm_state)" = "$1" ]; }
step 41 titlebar
detail=$(grep '"name":"done 41"' "$WORK/reports.txt" | head -n1)
field() { echo "$detail" | python3 -c 'import json, sys; print(json.loads(sys.stdin.read().split(" ", 1)[1])["detail"][sys.argv[1]])' "$1"; }
eval "$(xdotool getwindowgeometry --shell "$WIN")"
# The page starts below the menu bar, whose height does not change with the window's.
BAR_H=$((HEIGHT - $(field page)))
double_click_titlebar() {
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    xdotool mousemove $((X + WIDTH - $(field fromRight))) $((Y + BAR_H + $(field y))) sleep 0.5 click --repeat 2 --delay 150 1
}
double_click_titlebar
if wait_until 15 is_state maximized; then echo "ok   a double click on the title bar maximises the window"; else check_fail "after a double click on the title bar the window is $(wm_state)"; fi
sleep 1
double_click_titlebar
if wait_until 15 is_state normal; then echo "ok   a second double click gives the window its size back"; else check_fail "after a second double click the window is $(wm_state)"; fi
shot titlebar
eval "$(xdotool getwindowgeometry --shell "$WIN")"

# The menus as built on this system: the Quorv menu has no item that would hide the window with
# no way back (the tray reports no clicks here) and none that only another desktop carries out;
# Help names the running version and opens the log folder.
for want in "Quorv: About Quorv" "Quorv: Quit Quorv" "Help: Quorv $VERSION (disabled)" "Help: Open _Log Folder" "Help: About Quorv"; do
    if grep -qxF "$want" "$WORK/menus.txt"; then echo "ok   the menu holds \"$want\""; else check_fail "the menu lacks \"$want\": $(tr '\n' '|' <"$WORK/menus.txt")"; fi
done
for gone in Hide "Hide Quorv" "Hide Others" "Show All" Services; do
    if grep -qxE "Quorv: $gone( \(disabled\))?" "$WORK/menus.txt"; then check_fail "the Quorv menu still has \"$gone\""; else echo "ok   the Quorv menu has no \"$gone\""; fi
done

# The Quorv menu, opened with the pointer on its title, then walked with the keyboard: the first
# Down selects About Quorv, and Return shows the About dialog, which names the version.
open_quorv_menu() { xdotool mousemove $((X + 25)) $((Y + 10)) sleep 0.3 click 1 sleep 1; }
# window_shot ID NAME: the window ID alone as NAME.png (the screen's own image leaves GTK's popup
# menus and dialogs black here).
window_shot() { xwd -id "$1" -silent >"$WORK/win.xwd" 2>/dev/null && convert "xwd:$WORK/win.xwd" "$WORK/$2.png" 2>/dev/null; }
# menu_shot NAME: the open popup menu (the topmost window of the program's own class that is
# larger than GTK's 10x10 helper windows).
menu_shot() {
    popup=$(xwininfo -root -children | awk -v c="\"$(basename "$PROGRAM")\"" '$2 == c":" && $0 !~ / 10x10\+/ {print $1; exit}')
    [ -n "$popup" ] && window_shot "$popup" "$1"
}
open_quorv_menu
shot menu-open
cp "$WORK/menu-open.png" "$WORK/menu-bar-dark-open.png"
menu_shot menu-quorv-popup
xdotool key Down sleep 0.3 key Return
about_shown() { xdotool search --onlyvisible --name '^About Quorv$' 2>/dev/null | grep -q .; }
if wait_until 10 about_shown; then
    sleep 1
    window_shot "$(xdotool search --onlyvisible --name '^About Quorv$' | head -n1)" menu-about
    if grep -qxF "about: Quorv $VERSION" "$WORK/menus.txt"; then echo "ok   About Quorv names version $VERSION"; else check_fail "the About dialog does not name version $VERSION: $(grep about: "$WORK/menus.txt")"; fi
    xdotool key Escape
    wait_until 10 sh -c "! xdotool search --onlyvisible --name '^About Quorv\$' | grep -q ." || check_fail "the About dialog stays open after Escape"
else
    check_fail "About Quorv shows no dialog"
fi

# The Help menu (the bar's last title: Left from the first wraps to it) shows the version first.
open_quorv_menu
xdotool key Left sleep 1
menu_shot menu-help-popup
xdotool key Escape sleep 0.5

# The Edit menu shows the shortcuts of its items; its Copy copies the focused field's selection to
# the desktop's clipboard and its Paste writes the clipboard at the field's caret.
# In the desktop's order: Cut, Copy, Paste, then Select All.
edit_menu=$(grep '^Edit: ' "$WORK/menus.txt" | tr '\n' '|')
want_edit="Edit: Cu_t [Ctrl+X]|Edit: Copy [Shift+Ctrl+C]|Edit: Paste [Shift+Ctrl+V]|Edit: -|Edit: Select _All [Ctrl+A]|"
if [ "$edit_menu" = "$want_edit" ]; then echo "ok   the Edit menu reads Cut, Copy, Paste, Select All"; else check_fail "the Edit menu reads \"$edit_menu\""; fi
# edit_item N: the Nth item of the Edit menu (Quorv, File, Edit: two titles to the right).
edit_item() {
    open_quorv_menu
    xdotool key Right sleep 0.3 key Right sleep 0.5
    i=0
    while [ "$i" -lt "$1" ]; do xdotool key Down sleep 0.3; i=$((i + 1)); done
    xdotool key Return sleep 0.5
}
clipboard_is() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
step 51 field
edit_item 2
if wait_until 10 clipboard_is "copied by the Edit menu"; then echo "ok   Edit → Copy copies the field's selection"; else check_fail "after Edit → Copy the clipboard holds \"$(xclip -o -selection clipboard 2>/dev/null)\""; fi
printf 'pasted by the Edit menu' | xclip -selection clipboard -i
step 52 empty
edit_item 3
field_value() {
    step "$1" read
    grep "\"name\":\"done $1\"" "$WORK/reports.txt" | head -n1 | python3 -c 'import json, sys; print(json.loads(sys.stdin.read().split(" ", 1)[1])["detail"]["value"])'
}
value=$(field_value 53)
if [ "$value" = "pasted by the Edit menu" ]; then echo "ok   Edit → Paste writes the clipboard into the field"; else check_fail "after Edit → Paste the field holds \"$value\""; fi
shot menu-edit-paste

# After About Quorv the next item that can be chosen is Quit Quorv, which ends the program (the
# page is asked first; with no open connection it quits at once).
open_quorv_menu
xdotool key Down sleep 0.3 key Down sleep 0.3 key Return
app_ended() { ! kill -0 "$APP" 2>/dev/null; }
if wait_until 20 app_ended; then
    echo "ok   the item after About Quorv is Quit Quorv: the program ended"
    wait "$APP"
    exit $failed
fi
check_fail "the program still runs: the item after About Quorv is not Quit Quorv ($(xdotool search --onlyvisible --name '^Quorv$' | grep -q . && echo "the window is shown" || echo "the window is hidden"))"
kill -0 "$APP" 2>/dev/null || fail "the program ended"
kill "$APP" 2>/dev/null
exit $failed
INSIDE
chmod +x "$WORK/inside.sh"
status=0
export VERSION
in_x_server 1600x1000x24 "$WORK/inside.sh" "$WORK" "$PROGRAM" || status=1
[ -n "${QUORV_SCREENSHOT_DIR:-}" ] && cp "$WORK"/menu-*.png "$QUORV_SCREENSHOT_DIR"/ 2>/dev/null
exit $status
