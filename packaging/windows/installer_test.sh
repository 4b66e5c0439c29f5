#!/usr/bin/env bash
# Checks the Windows installer under Wine, in a Wine prefix of its own:
#   packaging/windows/installer_test.sh SETUP.EXE STAGED_FOLDER
# The silent install puts every staged file into the per-user program folder,
# adds the Start-menu entries and the uninstall record, and needs no
# administrator rights; both programs start from the installed place with
# nothing on WINEPATH; the uninstaller then removes exactly what was installed
# and leaves the person's files (a package, logs and settings beside the
# program, the package store) where they are.
set -euo pipefail
# The window opens on the real windows platform, which under Wine needs an X display.
if [[ -z "${DISPLAY:-}" && -z "${ORVO4_INSTALLER_TEST_XVFB:-}" ]]; then
    ORVO4_INSTALLER_TEST_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
setup=$(realpath "$1")
stage=$(realpath "$2")
product="Orvo4 Recovery Tool"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvo4-installer-test.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "installer test: $*" >&2
    exit 1
}

wineboot -i >/dev/null 2>&1
wineserver -w
user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
[[ -n "$user" ]] || fail "cannot tell the Wine user's name"
profile=$WINEPREFIX/drive_c/users/$user
installed=$profile/AppData/Local/Programs/$product
menu=$profile/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/$product
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvo4RecoveryTool'

wine "$setup" /S
wineserver -w
[[ -d "$installed" ]] || fail "nothing installed in $installed"
while IFS= read -r f; do
    cmp -s "$stage/$f" "$installed/$f" || fail "installed $f differs from the staged file or is missing"
done < <(cd "$stage" && find . -type f -printf '%P\n')
[[ -f "$installed/Uninstall.exe" ]] || fail "no uninstaller"
[[ -f "$menu/$product.lnk" && -f "$menu/Uninstall $product.lnk" ]] || fail "no Start-menu entries in $menu"
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall record under $key"
# Nothing went to a machine-wide place.
[[ ! -e "$WINEPREFIX/drive_c/Program Files/$product" ]] || fail "files in Program Files"

# The programs start from where they are installed, with only what is beside them.
win_installed="C:\\users\\$user\\AppData\\Local\\Programs\\$product"
unset WINEPATH
WINEQT_FORCE_STDERR_LOGGING=1 wine "$win_installed\\orvo4_cli.exe" --help >"$work/help.txt" 2>&1 ||
    fail "orvo4_cli.exe --help failed: $(cat "$work/help.txt")"
grep -q "update" "$work/help.txt" || fail "orvo4_cli.exe --help printed no commands"
# The window makes its working folder in the temporary folder as it opens.
temp=$profile/AppData/Local/Temp
[[ -d "$temp" ]] || temp=$profile/Temp
# In a subshell of its own, whose end at the kill below is an ordinary one.
(WINEQT_FORCE_STDERR_LOGGING=1 wine "$win_installed\\Orvo4_Recovery_Tool.exe" >"$work/window.txt" 2>&1 || true) 2>/dev/null &
window=$!
opened=""
for _ in $(seq 1 600); do
    if compgen -G "$profile/*Temp/Orvo4_Recovery_Tool-*" >/dev/null || compgen -G "$temp/Orvo4_Recovery_Tool-*" >/dev/null; then
        opened=yes
        break
    fi
    kill -0 "$window" 2>/dev/null || break
    sleep 0.1
done
[[ -n "$opened" ]] || fail "the window program did not start: $(cat "$work/window.txt")"
wineserver -k
wait "$window" 2>/dev/null || true

# The person's files beside the program and in the package store.
mine=("$installed/KXT07_v1.0.3_full.zip" "$installed/option.ini" "$installed/Kelvra_Updater_Logs/run.log"
      "$profile/AppData/Local/Orvo4_Recovery_Tool/cache/packages/0123456789abcdef0123456789abcdef.zip")
for f in "${mine[@]}"; do
    mkdir -p "$(dirname "$f")"
    echo "the person's" >"$f"
done

wine "$installed/Uninstall.exe" /S
wineserver -w
for f in "${mine[@]}"; do
    [[ -f "$f" ]] || fail "the uninstaller removed the person's file $f"
done
left=$(cd "$installed" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | sort)
expected=$(printf '%s\n' KXT07_v1.0.3_full.zip Kelvra_Updater_Logs/run.log option.ini | sort)
[[ "$left" == "$expected" ]] || fail "left in the program folder besides the person's files: $(comm -23 <(echo "$left") <(echo "$expected") | tr '\n' ' ')"
[[ ! -e "$menu" ]] || fail "the Start-menu folder is still there"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall record is still there"
echo "installer test: installed, started and uninstalled; only the person's files are left"
