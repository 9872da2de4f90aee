#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Checks the Windows packages as a Windows user gets them, under Wine.
#   check-windows-packages.sh packages SOURCE_DIR BUILD_DIR OUT
#       cpack the ZIP and the installer into OUT
#   check-windows-packages.sh zip SOURCE_DIR ZIP WORK
#       its files: one program, stripped, with its manifest, importing only Windows' own
#       DLLs; the guide and the licences; it answers /? and --help and runs from anywhere
#   check-windows-packages.sh installer ZIP SETUP WORK
#       silent install, Start-menu entry, Add/Remove Programs, uninstall; records stay
#   check-windows-packages.sh installer-running ZIP SETUP WORK
#       installing or uninstalling silently while Nimbrel runs changes nothing and fails
#   check-windows-packages.sh installer-folders ZIP SETUP WORK
#       installing into another folder removes the earlier installation; records stay
#   check-windows-packages.sh no-process-left FOLDER
#       nothing started below FOLDER still runs
# Exit status 77 means skipped: the machine lacks a tool the check needs.
# Each check makes its own Wine prefix (and X server, if it shows a window) under WORK and
# removes them when it ends. Every process it starts carries NIMBREL_TEST_FOLDER, by which
# no-process-left knows it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The version as the package names show it; CTest sets it.
readonly VERSION="${NIMBREL_VERSION:-}"
readonly WINE64=/usr/lib/wine/wine64
# Everything the ZIP's folder holds, and so what the installer puts into Program Files: one
# program, its guide and the licences.
readonly EXPECTED_FILES=(
    COPYING.txt
    Nimbrel.doc
    Nimbrel.exe
    THIRD-PARTY-NOTICES.txt
)
# What Nimbrel.exe's manifest declares: a normal user's program for Windows 10 and 11, aware
# of long paths, per-monitor DPI aware as Qt makes it (version 2 where Windows has it), with
# the system's current controls for its /? box.
readonly MANIFEST=(
    'dependency=Microsoft.Windows.Common-Controls 6.0.0.0'
    'dpiAware=true/pm'
    'dpiAwareness=PerMonitorV2, PerMonitor'
    'longPathAware=true'
    'requestedExecutionLevel=asInvoker uiAccess=false'
    'supportedOS={8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'
)
# ERROR_SHARING_VIOLATION: what the installer and the uninstaller end with, silent, while
# Nimbrel runs.
readonly RUNNING_STATUS=32
readonly START_MENU_ENTRY='ProgramData/Microsoft/Windows/Start Menu/Programs/Nimbrel.lnk'
readonly INSTALL_DIR='Program Files/Nimbrel'
readonly ARP_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nimbrel'

# shellcheck source=tests/support/checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../support/checks.sh"
need_hint="scripts/deps windows"

# A scratch folder for this check, emptied first; it goes when the check ends, with the
# prefix, the X server and every Wine process in it.
scratch=
xvfb_pid=
start_scratch() {
    scratch=$1
    # Never the prefix the other tests share, not even by mistake.
    export WINEPREFIX="$scratch/prefix"
    rm -rf "$scratch"
    mkdir -p "$scratch/home"
    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
cleanup() {
    if [ "$WINEPREFIX" = "$scratch/prefix" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}

# A prefix of the check's own, as a fresh Windows installation: no DLL search path into
# the build tree or the Qt for Windows, none of the tests' Qt variables, and a home folder
# of its own, which keeps Wine's user folders out of the real one. Wine makes no menu
# entries on this machine for what gets installed, and offers no Mono or Gecko. It has no
# session bus either: with none named and dbus-x11 installed, Wine has one started that
# outlives the check. The X server comes first: the desktop process that wineboot starts
# keeps the display it found.
new_prefix() {
    export HOME="$scratch/home"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    unset WINEPATH XDG_CONFIG_HOME XDG_DATA_HOME
    local variable
    for variable in $(compgen -e); do
        case "$variable" in WINEQT_* | QT_*) unset "$variable" ;; esac
    done
    # Wine's processes would otherwise hold the test's output open after it ends.
    "$WINE64" wineboot -i </dev/null >"$scratch/wineboot.log" 2>&1 ||
        { cat "$scratch/wineboot.log" >&2; fail "wineboot -i failed"; finish; }
}

# Runs a Windows program in the prefix; its output goes to the file $1.
# A program started just as the server of the one before it ends its idle wait can meet a
# server that is going away ("wine client error:0: recvmsg: Connection reset by peer"). It
# never ran, so it is started once more, on a server of its own.
wine_to() {
    local out=$1 status=0 log=$scratch/wine-last.log
    shift
    "$WINE64" "$@" </dev/null >"$out" 2>"$log" || status=$?
    if [ "$status" -ne 0 ] && grep -q '^wine client error:.*recvmsg' "$log"; then
        cat "$log" >>"$scratch/wine.log"
        wineserver -w >/dev/null 2>&1 || true
        status=0
        "$WINE64" "$@" </dev/null >"$out" 2>"$log" || status=$?
    fi
    cat "$log" >>"$scratch/wine.log"
    return "$status"
}

# The Unix path of a Windows path in the prefix.
unix_path() {
    wine_to "$scratch/path.txt" winepath.exe -u "$1"
    tr -d '\r\n' <"$scratch/path.txt"
}

# Starts an X server of the check's own on the first free display of :71-:79.
start_display() {
    local number
    unset DISPLAY
    for number in 71 72 73 74 75 76 77 78 79; do
        [ ! -e "/tmp/.X$number-lock" ] || continue
        Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
        xvfb_pid=$!
        local _
        for _ in $(seq 50); do
            if [ -S "/tmp/.X11-unix/X$number" ]; then
                export DISPLAY=":$number"
                return 0
            fi
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    done
    fail "no X server could be started on :71-:79"
    finish
}

# Waits up to 60 s for the main window to be shown.
wait_for_window() {
    local _
    for _ in $(seq 120); do
        xdotool search --name "Nimbrel V\\.3" >/dev/null 2>&1 && return 0
        sleep 0.5
    done
    return 1
}

# The files below folder $1, relative to it, sorted.
files_below() {
    (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}
# Everything below folder $1, folders too, relative to it, sorted.
entries_below() {
    (cd "$1" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
}

# Every line of file $1 ends with CR LF.
has_windows_line_ends() {
    ! LC_ALL=C grep -q $'[^\r]$\|^$' "$1" && [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ]
}

unpack_zip() {
    local zip=$1 into=$2 top
    mkdir -p "$into"
    (cd "$into" && "${CMAKE:-cmake}" -E tar xf "$zip")
    top=$(find "$into" -mindepth 1 -maxdepth 1)
    if [ "$top" != "$into/Nimbrel-$VERSION-win64" ]; then
        fail "the ZIP should hold one folder, Nimbrel-$VERSION-win64, not: ${top//$into\//}"
        finish
    fi
    echo "$top"
}

cmd_packages() {
    local source=$1 build=$2 out=$3
    need makensis
    # Dated as scripts/windows package dates them, to the last commit: strip writes the
    # date into each program and DLL, which the ZIP and the installer then share.
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null ||
            stat -c %Y "$source/CMakeLists.txt")
    fi
    export SOURCE_DATE_EPOCH
    rm -rf "$out"
    local hint="(does packaging/CMakeLists.txt include windows/cpack.cmake before CPack?)"
    "${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 ||
        { cat "$out.log" >&2; fail "cpack failed $hint"; finish; }
    rm -rf "$out/_CPack_Packages"
    local made
    made=$(cd "$out" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
    same_list "packages" "$(printf '%s\n' "Nimbrel-$VERSION-win64-setup.exe" \
        "Nimbrel-$VERSION-win64.zip")" "$made"
    [ "$failures" -eq 0 ] || echo "$hint" >&2
    local package
    for package in "$out"/*; do
        echo "$(stat -c %s "$package") bytes: ${package##*/}"
    done
    finish
}

cmd_zip() {
    local source=$1 zip=$2 folder
    need python3 "$WINE64" wineserver Xvfb xdotool
    start_scratch "$3"
    folder=$(unpack_zip "$zip" "$scratch/unpacked")

    same_list "ZIP" "$(printf '%s\n' "${EXPECTED_FILES[@]}")" "$(files_below "$folder")"
    local program=$folder/Nimbrel.exe
    python3 "$here/winfile.py" unstripped "$program" >"$scratch/unstripped.txt" ||
        fail "not stripped: $(sed "s|$folder/||" "$scratch/unstripped.txt")"
    python3 "$here/winfile.py" manifest "$program" >"$scratch/manifest.txt" ||
        fail "Nimbrel.exe carries no application manifest"
    same_list "the manifest's settings" "$(printf '%s\n' "${MANIFEST[@]}")" \
        "$(LC_ALL=C sort "$scratch/manifest.txt")"

    # The guide the Help box names and the licences, for Notepad: CR LF, filled in.
    local doc=$folder/Nimbrel.doc notices=$folder/THIRD-PARTY-NOTICES.txt
    has_windows_line_ends "$doc" || fail "Nimbrel.doc has a line that does not end with CR LF"
    [[ "$(head -n 1 "$doc")" == "Nimbrel $VERSION - "* ]] ||
        fail "Nimbrel.doc starts with: $(head -n 1 "$doc" | tr -d '\r')"
    ! grep -q '@[A-Z_]*@' "$doc" || fail "Nimbrel.doc has a placeholder left: $(grep -o '@[A-Z_]*@' "$doc" | head -n 1)"
    has_windows_line_ends "$folder/COPYING.txt" || fail "COPYING.txt has a line that does not end with CR LF"
    tr -d '\r' <"$folder/COPYING.txt" | cmp -s - "$source/COPYING" ||
        fail "COPYING.txt is not the text of COPYING"
    # The notices of everything linked in besides Nimbrel's own code: Qt with what it
    # bundles, the runtime of mingw-w64 and GCC's, and the LGPL that Qt is used under.
    if [ -f "$notices" ]; then
        has_windows_line_ends "$notices" ||
            fail "THIRD-PARTY-NOTICES.txt has a line that does not end with CR LF"
        ! grep -q '@[A-Z_0-9]*@' "$notices" ||
            fail "THIRD-PARTY-NOTICES.txt has a placeholder left: $(grep -o '@[A-Z_0-9]*@' "$notices" | head -n 1)"
        local section
        for section in '^Qt 6\.[0-9.]+ \(qt6-base [^)]+\)'$'\r''$' '^mingw-w64-x86-64-dev \(Debian package\)' \
            '^gcc-mingw-w64-[a-z0-9-]+ \(Debian package\)' \
            '^GNU Lesser General Public License, version 3'$'\r''$' '^Upstream-Name: qtbase' \
            '^Files: mingw-w64-libraries/winpthreads/' 'GCC RUNTIME LIBRARY EXCEPTION' \
            '^ +GNU LESSER GENERAL PUBLIC LICENSE'; do
            grep -Eq -- "$section" "$notices" || fail "THIRD-PARTY-NOTICES.txt has no line matching /$section/"
        done
        # Each library Qt bundles into the program.
        for section in harfbuzz-ng freetype libpng zlib pcre2; do
            grep -Eq "^(Files:)? +src/3rdparty/$section/" "$notices" ||
                fail "THIRD-PARTY-NOTICES.txt has no notice of Qt's $section"
        done
    fi

    # The program imports only DLLs that every Windows 10 has: its system's own files, and
    # the API sets that Windows resolves to them.
    start_display
    new_prefix
    local system32=$WINEPREFIX/drive_c/windows/system32 dll imported
    imported=$(python3 "$here/winfile.py" imports "$program")
    [ -n "$imported" ] || fail "Nimbrel.exe imports nothing"
    while IFS= read -r dll; do
        case "${dll,,}" in
            api-ms-win-*) ;;
            *) [ -f "$system32/${dll,,}" ] || fail "Nimbrel.exe imports $dll, which is not Windows' own" ;;
        esac
    done <<<"$imported"

    # It runs from its own folder, with no DLL search path. --version, /? and --help,
    # redirected, answer in the file, the help the Windows way.
    mkdir "$scratch/run"
    (cd "$scratch/run" && wine_to "$scratch/version.txt" "$program" --version) ||
        fail "Nimbrel.exe --version ended with status $?"
    [ "$(cat "$scratch/version.txt")" = "Nimbrel $VERSION"$'\r' ] ||
        fail "Nimbrel.exe --version wrote: $(od -c "$scratch/version.txt" | head -n 3)"
    local ask status started
    for ask in '/?' --help; do
        # A program that took the switch for nothing would open its window and wait. Stopped
        # by the timeout, Wine's loader may end by the signal rather than timeout's status.
        status=0
        started=$SECONDS
        (cd "$scratch/run" && timeout 30 "$WINE64" "$program" "$ask" </dev/null \
            >"$scratch/help.txt" 2>>"$scratch/wine.log") || status=$?
        if [ "$status" = 124 ] || { [ "$status" -gt 128 ] && [ $((SECONDS - started)) -ge 30 ]; }; then
            fail "Nimbrel.exe $ask did not answer and end within 30 s: it opened its window"
        elif [ "$status" != 0 ]; then
            fail "Nimbrel.exe $ask ended with status $status"
        else
            check_help "Nimbrel.exe $ask" "$scratch/help.txt"
        fi
        stop_programs
    done

    # Shown on a display, it loads no DLL but Wine's own, which stand for the system's. Wine's
    # trace cuts a long name short, so the folder is the prefix's drive N: and the names stay
    # short whatever folder the checkout is in; a name cut all the same fails.
    ln -s "$folder" "$WINEPREFIX/dosdevices/n:"
    (cd "$scratch/run" && WINEDEBUG=+loaddll "$WINE64" 'N:\Nimbrel.exe' \
        </dev/null >/dev/null 2>"$scratch/loaddll.log" &)
    wait_for_window || fail "the window did not appear within 60 s"
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    # trace:loaddll:build_module Loaded L"N:\\Nimbrel.exe" at 0000000140000000: native
    # and, for a name cut short: Loaded L"Z:\\...\\qwindows.d"... at 0000000395380000: native
    local cut native
    cut=$(grep -a 'Loaded L"' "$scratch/loaddll.log" | grep -av '" at [0-9A-Fa-f]*: ' || true)
    [ -z "$cut" ] || fail "Wine's trace cut the names of loaded files: $cut"
    native=$(sed -n 's/.*Loaded L"\(.*\)" at .*: native$/\1/p' "$scratch/loaddll.log" |
        sed 's/\\\\/\//g' | LC_ALL=C sort -u)
    [ "$native" = N:/Nimbrel.exe ] ||
        fail "loaded besides Windows' own DLLs, or no Nimbrel.exe: $(printf '%s ' $native)"
    finish
}

# The answer to /? or --help in file $2, as a Windows user reads it: CR LF lines, /? among
# the ways to ask, and the record started the way Command Prompt does it.
check_help() {
    local what=$1 file=$2
    has_windows_line_ends "$file" || fail "$what: a line does not end with CR LF"
    grep -q '^Usage: Nimbrel \[options\]'$'\r''$' "$file" || fail "$what: no usage line"
    grep -q '^  /?, -h, --help  *Displays this help\.'$'\r''$' "$file" ||
        fail "$what: /? is not among the ways to ask for help: $(grep -i 'help\.' "$file" | tr -d '\r')"
    grep -q '^  >NB_DATA echo 0,0,0'$'\r''$' "$file" ||
        fail "$what: the command that starts a record is not Command Prompt's"
    ! grep -q 'printf' "$file" || fail "$what: tells a Windows user to run printf"
}

# The shortcut of the Start menu, as name=value lines.
shortcut_fields() {
    python3 "$here/winfile.py" lnk "$WINEPREFIX/drive_c/$START_MENU_ENTRY"
}

# The value of one field of the Add/Remove Programs entry, or nothing.
arp_value() {
    wine_to "$scratch/reg.txt" reg.exe query "$ARP_KEY" /v "$1" || return 0
    tr -d '\r' <"$scratch/reg.txt" | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

install_silently() {
    wine_to "$scratch/setup.txt" "$1" /S || fail "the installer /S ended with status $?"
    if [ ! -d "$WINEPREFIX/drive_c/$INSTALL_DIR" ]; then
        fail "the installer made no C:\\${INSTALL_DIR//\//\\}; Wine said: $(tail -n 5 "$scratch/wine.log")"
        finish
    fi
}

# The uninstaller runs from a copy of itself in %TEMP%, so that it can delete itself,
# and returns at once: the server ends once that copy has.
uninstall_silently() {
    wine_to "$scratch/uninstall.txt" "C:\\Program Files\\Nimbrel\\Uninstall.exe" /S ||
        fail "Uninstall.exe /S ended with status $?"
    wineserver -w >/dev/null 2>&1 || true
}

# What the prefix holds, leaving out the copy the uninstaller ran from, which Windows
# deletes at the next start (in %TEMP%: Temp in the profile for Wine 8, AppData\Local\Temp for
# Wine 10).
prefix_entries() {
    entries_below "$WINEPREFIX/drive_c" |
        grep -v '^users/[^/]*/\(AppData/Local/\)\?Temp/~nsu[^/]*\.tmp\(/\|$\)' || true
}

cmd_installer() {
    local zip=$1 setup=$2 folder
    need python3 "$WINE64" wineserver Xvfb
    start_scratch "$3"
    folder=$(unpack_zip "$zip" "$scratch/unpacked")
    start_display
    new_prefix
    local pristine profile_windows profile
    pristine=$(prefix_entries)
    wine_to "$scratch/profile.txt" cmd.exe /c echo %USERPROFILE%
    profile_windows=$(tr -d '\r\n' <"$scratch/profile.txt")
    profile=$(realpath "$(unix_path "$profile_windows")")
    local installed=$WINEPREFIX/drive_c/$INSTALL_DIR

    install_silently "$setup"
    # Into Program Files: the ZIP's files and the uninstaller, byte for byte; and one
    # Start-menu entry, with no folder and nothing else anywhere.
    same_list "installed" "$(printf '%s\n' "${EXPECTED_FILES[@]}" Uninstall.exe | LC_ALL=C sort)" \
        "$(files_below "$installed")"
    local file
    for file in "${EXPECTED_FILES[@]}"; do
        cmp -s "$folder/$file" "$installed/$file" || fail "installed $file differs from the ZIP's"
    done
    same_list "new in the prefix" "$(printf '%s\n' "$pristine" "$INSTALL_DIR" "$START_MENU_ENTRY" |
        cat - <(entries_below "$installed" | sed "s|^|$INSTALL_DIR/|") | LC_ALL=C sort)" \
        "$(prefix_entries)"

    # The entry starts the installed program with its icon, in the profile folder of
    # whoever starts it: the variable stays in the shortcut for Windows to expand.
    local fields
    fields=$(shortcut_fields) || fail "the Start-menu entry cannot be read"
    same_list "Start-menu entry" "$(printf '%s\n' \
        'target=C:\Program Files\Nimbrel\Nimbrel.exe' \
        'working_dir=%USERPROFILE%' \
        'icon_location=C:\Program Files\Nimbrel\Nimbrel.exe' \
        'icon_index=0' | LC_ALL=C sort)" \
        "$(printf '%s\n' "$fields" | grep -E '^(target|working_dir|icon_location|icon_index)=' |
            LC_ALL=C sort)"

    # Add/Remove Programs lists it with its version and icon, and how to remove it.
    [ "$(arp_value DisplayName)" = Nimbrel ] || fail "DisplayName: $(arp_value DisplayName)"
    [ "$(arp_value DisplayVersion)" = "$VERSION" ] || fail "DisplayVersion: $(arp_value DisplayVersion)"
    [ "$(arp_value DisplayIcon)" = 'C:\Program Files\Nimbrel\Nimbrel.exe' ] ||
        fail "DisplayIcon: $(arp_value DisplayIcon)"
    [ "$(arp_value UninstallString)" = '"C:\Program Files\Nimbrel\Uninstall.exe"' ] ||
        fail "UninstallString: $(arp_value UninstallString)"

    # The installed program runs, and started from the Start menu it runs in the profile.
    wine_to "$scratch/version.txt" "C:\\Program Files\\Nimbrel\\Nimbrel.exe" --version
    [ "$(cat "$scratch/version.txt")" = "Nimbrel $VERSION"$'\r' ] ||
        fail "the installed Nimbrel.exe --version wrote: $(od -c "$scratch/version.txt" | head -n 3)"
    wine_to "$scratch/start.txt" start.exe "C:\\${START_MENU_ENTRY//\//\\}"
    local pid='' _
    for _ in $(seq 60); do
        pid=$(started_program) && [ -n "$pid" ] && break
        sleep 0.5
    done
    if [ -z "$pid" ]; then
        fail "the Start-menu entry started no Nimbrel.exe within 30 s"
    elif [ "$(readlink "/proc/$pid/cwd")" != "$profile" ]; then
        fail "started from the Start menu, Nimbrel runs in $(readlink "/proc/$pid/cwd"), not in $profile ($profile_windows)"
    fi
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true

    # The uninstaller removes everything it installed and leaves the prefix as it was.
    uninstall_silently
    same_list "left after uninstalling" "$pristine" "$(prefix_entries)"
    [ -z "$(arp_value DisplayName)" ] || fail "the Add/Remove Programs entry is still there"
    ! grep -qi nimbrel "$WINEPREFIX"/*.reg || fail "the registry still names Nimbrel: $(grep -il nimbrel "$WINEPREFIX"/*.reg)"

    # A record in the profile and one put into the install folder stay, byte for byte, and
    # the install folder with the one record in it.
    install_silently "$setup"
    printf '12,0,15\r\n' >"$profile/NB_DATA"
    printf '1,2,3\r\n' >"$installed/NB_DATA"
    uninstall_silently
    [ "$(cat "$profile/NB_DATA" 2>/dev/null)" = $'12,0,15\r' ] || fail "the record in the profile is gone or changed"
    [ "$(cat "$installed/NB_DATA" 2>/dev/null)" = $'1,2,3\r' ] || fail "the record in the install folder is gone or changed"
    same_list "left with the records" "$(printf '%s\n' "$pristine" "$INSTALL_DIR" \
        "$INSTALL_DIR/NB_DATA" "${profile#"$WINEPREFIX/drive_c/"}/NB_DATA" | LC_ALL=C sort)" \
        "$(prefix_entries)"
    finish
}

# Every file below folder $1 with its SHA-256, relative to it: what "nothing changed" means.
state_of() {
    (cd "$1" && find . -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# Starts the Nimbrel.exe at Windows path $1 and waits for its window.
start_program() {
    ("$WINE64" "$1" </dev/null >/dev/null 2>>"$scratch/wine.log" &)
    wait_for_window || { fail "$1 showed no window within 60 s"; finish; }
}

# Ends every Windows program of the prefix, the server with them.
stop_programs() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}

cmd_installer_running() {
    local setup=$2 status
    need "$WINE64" wineserver Xvfb xdotool
    start_scratch "$3"
    start_display
    new_prefix
    # A folder without blanks, so that the uninstaller's in-place switch _?= stays unquoted
    # (a quoted one is not taken) and it runs to its end before it tells its status.
    local installed=$WINEPREFIX/drive_c/Nimbrel
    wine_to "$scratch/setup.txt" "$setup" /S '/D=C:\Nimbrel' || fail "the first install ended with status $?"
    [ -f "$installed/Nimbrel.exe" ] || { fail "the installer made no C:\\Nimbrel\\Nimbrel.exe"; finish; }
    local before
    before=$(state_of "$WINEPREFIX/drive_c")

    start_program 'C:\Nimbrel\Nimbrel.exe'
    # Installing again, as an upgrade does, into the folder where it runs.
    status=0
    wine_to "$scratch/setup.txt" "$setup" /S '/D=C:\Nimbrel' || status=$?
    [ "$status" = "$RUNNING_STATUS" ] ||
        fail "the installer /S ended with status $status while Nimbrel runs, not $RUNNING_STATUS"
    # Into another folder, which replaces the installation where it runs.
    status=0
    wine_to "$scratch/setup.txt" "$setup" /S '/D=C:\Other' || status=$?
    [ "$status" = "$RUNNING_STATUS" ] ||
        fail "the installer /S into another folder ended with status $status while Nimbrel runs, not $RUNNING_STATUS"
    status=0
    wine_to "$scratch/uninstall.txt" 'C:\Nimbrel\Uninstall.exe' /S '_?=C:\Nimbrel' || status=$?
    [ "$status" = "$RUNNING_STATUS" ] ||
        fail "Uninstall.exe /S ended with status $status while Nimbrel runs, not $RUNNING_STATUS"
    [ "$(state_of "$WINEPREFIX/drive_c")" = "$before" ] ||
        fail "C: changed while Nimbrel runs: $(diff <(printf '%s\n' "$before") <(state_of "$WINEPREFIX/drive_c") | head -n 5)"
    [ "$(arp_value InstallLocation)" = 'C:\Nimbrel' ] ||
        fail "the Add/Remove Programs entry changed: InstallLocation $(arp_value InstallLocation)"

    # Once it has ended, both go through.
    stop_programs
    wine_to "$scratch/setup.txt" "$setup" /S '/D=C:\Nimbrel' ||
        fail "the installer /S ended with status $? once Nimbrel had ended"
    wine_to "$scratch/uninstall.txt" 'C:\Nimbrel\Uninstall.exe' /S '_?=C:\Nimbrel' ||
        fail "Uninstall.exe /S ended with status $? once Nimbrel had ended"
    [ ! -e "$installed/Nimbrel.exe" ] || fail "Uninstall.exe left Nimbrel.exe"
    finish
}

cmd_installer_folders() {
    local setup=$2
    need "$WINE64" wineserver Xvfb
    start_scratch "$3"
    start_display
    new_prefix
    local first=$WINEPREFIX/drive_c/Nimbrel second=$WINEPREFIX/drive_c/Tools/Nimbrel pristine
    pristine=$(prefix_entries)
    wine_to "$scratch/setup.txt" "$setup" /S '/D=C:\Nimbrel' || fail "the first install ended with status $?"
    [ -f "$first/Nimbrel.exe" ] || { fail "the installer made no C:\\Nimbrel\\Nimbrel.exe"; finish; }
    printf '12,0,15\r\n' >"$first/NB_DATA"

    # Installed again elsewhere, it leaves no copy behind: the earlier one goes, but for the
    # record kept in its folder, and the entries name the new one.
    wine_to "$scratch/setup.txt" "$setup" /S '/D=C:\Tools\Nimbrel' ||
        fail "the install into another folder ended with status $?"
    same_list "installed" "$(printf '%s\n' "${EXPECTED_FILES[@]}" Uninstall.exe | LC_ALL=C sort)" \
        "$(files_below "$second")"
    same_list "left in the earlier folder" NB_DATA "$(entries_below "$first")"
    [ "$(cat "$first/NB_DATA" 2>/dev/null)" = $'12,0,15\r' ] || fail "the record in the earlier folder changed"
    [ "$(arp_value InstallLocation)" = 'C:\Tools\Nimbrel' ] ||
        fail "Add/Remove Programs names $(arp_value InstallLocation), not C:\\Tools\\Nimbrel"
    [ "$(shortcut_fields | sed -n 's/^target=//p')" = 'C:\Tools\Nimbrel\Nimbrel.exe' ] ||
        fail "the Start-menu entry starts $(shortcut_fields | sed -n 's/^target=//p')"

    # Its uninstaller then leaves the prefix as it was, the record aside.
    wine_to "$scratch/uninstall.txt" 'C:\Tools\Nimbrel\Uninstall.exe' /S ||
        fail "Uninstall.exe /S ended with status $?"
    wineserver -w >/dev/null 2>&1 || true
    same_list "left after uninstalling" "$(printf '%s\n' "$pristine" Nimbrel Nimbrel/NB_DATA Tools |
        LC_ALL=C sort)" "$(prefix_entries)"
    finish
}

# The Nimbrel.exe that the Start-menu entry started in this check's prefix.
started_program() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" == *'Nimbrel\Nimbrel.exe'* ]] || continue
        tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        echo "$pid"
        return 0
    done
    return 1
}

# Only shell builtins inside the loop: a command it ran would carry the mark itself.
cmd_no_process_left() {
    local folder environ pid variable variables stat found=() own=" $$ $BASHPID $PPID "
    folder=$(realpath -m "$1")
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ $own == *" $pid "* ]] && continue
        variables=()
        mapfile -d '' variables 2>/dev/null <"$environ" || continue
        for variable in "${variables[@]}"; do
            case "$variable" in
                "NIMBREL_TEST_FOLDER=$folder" | "NIMBREL_TEST_FOLDER=$folder"/*)
                    read -r stat 2>/dev/null <"/proc/$pid/stat" || break
                    # The state follows the parenthesised name; a zombie has ended.
                    stat=${stat##*) }
                    [ "${stat%% *}" != Z ] || break
                    found+=("$pid")
                    break
                    ;;
            esac
        done
    done
    for pid in "${found[@]}"; do
        fail "left running: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
    if [ "${#found[@]}" -gt 0 ]; then
        kill -KILL "${found[@]}" 2>/dev/null || true
    fi
    finish
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in packages | zip | installer | installer-running | installer-folders)
    [ -n "$VERSION" ] || { echo "NIMBREL_VERSION is not set" >&2; exit 2; } ;;
esac
case "$command" in
    packages) cmd_packages "$@" ;;
    zip) cmd_zip "$@" ;;
    installer) cmd_installer "$@" ;;
    installer-running) cmd_installer_running "$@" ;;
    installer-folders) cmd_installer_folders "$@" ;;
    no-process-left) cmd_no_process_left "$@" ;;
    *)
        sed -n '5,17p' "$0" >&2
        exit 2
        ;;
esac
