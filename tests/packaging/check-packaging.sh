#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Checks what a user or a packager gets from `cmake --install` and from the .deb.
#   check-packaging.sh release     SOURCE_DIR BUILD_DIR     build the release preset there
#   check-packaging.sh stage       BUILD_DIR STAGE          install into a scratch prefix
#   check-packaging.sh files       SOURCE_DIR STAGE         the installed files, exactly
#   check-packaging.sh desktop     STAGE                    desktop-file-validate
#   check-packaging.sh metainfo    STAGE                    appstreamcli validate
#   check-packaging.sh icons       SOURCE_DIR               icon files match their generator
#   check-packaging.sh deb         BUILD_DIR DEB_DIR        build the .deb with cpack
#   check-packaging.sh deb-content DEB_DIR                  dpkg-deb --contents and fields
#   check-packaging.sh deb-root    DEB_DIR ROOT             unpack, start it, resolve its Depends
#   check-packaging.sh lintian     DEB_DIR                  lintian -I, no remark left
#   check-packaging.sh reproducible SOURCE_DIR WORK         two checkouts build the same .deb
#   check-packaging.sh source      SOURCE_DIR WORK          scripts/package source, with history or none
#   check-packaging.sh package-date SOURCE_DIR WORK         the package's date is its own history's
#   check-packaging.sh install-files SOURCE_DIR BUILD_DIR WORK
#                                  scripts/package install-files DIR, then remove-files
#   check-packaging.sh readme      SOURCE_DIR               the README names scripts/deps' packages
#   check-packaging.sh test-script SOURCE_DIR WORK          scripts/test runs every step, names failures
#   check-packaging.sh no-sudo     SOURCE_DIR WORK          the advice to a user without sudo
#   check-packaging.sh plain-ctest SOURCE_DIR WORK          no opt-in test without its option
#   check-packaging.sh no-process-left FOLDER               nothing started below FOLDER still runs
# Exit status 77 means skipped: the machine lacks a tool or a right the check needs (a failure
# instead under NIMBREL_NO_SKIPS=1, as tests/support/checks.sh explains).
# Every check works in folders of the build tree it is given and leaves the machine's own
# package database and /usr alone, so that two checkouts can run their suites at once.
# Whatever a check starts carries NIMBREL_TEST_FOLDER (CTest sets it to the tests' folder),
# by which no-process-left knows it afterwards.
set -euo pipefail

readonly APP_ID=org.nimbrel.Nimbrel
readonly PACKAGE=nimbrel
readonly ICON_SIZES=(16 22 24 32 48 64 128 256)
# The files every installation holds, relative to its prefix, whatever the distribution.
readonly COMMON_FILES=(
    bin/Nimbrel
    "share/applications/$APP_ID.desktop"
    "share/icons/hicolor/128x128/apps/$APP_ID.png"
    "share/icons/hicolor/16x16/apps/$APP_ID.png"
    "share/icons/hicolor/22x22/apps/$APP_ID.png"
    "share/icons/hicolor/24x24/apps/$APP_ID.png"
    "share/icons/hicolor/256x256/apps/$APP_ID.png"
    "share/icons/hicolor/32x32/apps/$APP_ID.png"
    "share/icons/hicolor/48x48/apps/$APP_ID.png"
    "share/icons/hicolor/64x64/apps/$APP_ID.png"
    "share/icons/hicolor/scalable/apps/$APP_ID.svg"
    "share/metainfo/$APP_ID.metainfo.xml"
    share/nimbrel/Nimbrel.doc
)
# What `cmake --install` writes: those, and the documents as a distribution's tools take them.
# Nothing more may appear, nothing of Debian's above all.
readonly INSTALLED_FILES=(
    "${COMMON_FILES[@]}"
    share/doc/nimbrel/COPYING
    share/doc/nimbrel/README.md
    share/man/man1/Nimbrel.1
)
# What the .deb holds: the same, compressed as Debian's tools do, and Debian's own files; the
# copyright file carries the licence.
readonly DEB_FILES=(
    "${COMMON_FILES[@]}"
    share/doc/nimbrel/README.md.gz
    share/doc/nimbrel/changelog.gz
    share/doc/nimbrel/copyright
    share/lintian/overrides/nimbrel
    share/man/man1/Nimbrel.1.gz
)
# The user's guide, by the name the Help box gives it, and where the README is.
readonly GUIDE=share/nimbrel/Nimbrel.doc
readonly DOCS=share/doc/nimbrel

# shellcheck source=tests/support/checks.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# expected_list PREFIX FILE...: the files with PREFIX before each, sorted.
expected_list() {
    local prefix=$1
    shift
    printf '%s\n' "${@/#/$prefix}" | LC_ALL=C sort
}

desktop_value() {
    sed -n "s/^$2=//p" "$1" | head -n 1
}

# Sets state and session to those of a process (Z for a zombie), read from the fields after
# its command name, which may hold spaces itself; fails once the process is gone. No
# subshell: a scan reads every process on the machine.
read_process() {
    local line fields
    { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
    read -r -a fields <<<"${line##*) }" # state, parent, group, session...
    state=${fields[0]}
    session=${fields[3]}
}

# The live processes (not zombies) whose session is SID, one "pid command" line each.
session_members() {
    local sid=$1 stat pid state session
    for stat in /proc/[0-9]*/stat; do
        pid=${stat#/proc/}
        pid=${pid%/stat}
        read_process "$pid" || continue
        if [ "$session" = "$sid" ] && [ "$state" != Z ]; then
            echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
        fi
    done
}

# Ends the session a process was started in with setsid, politely and then by force, waits
# for the process, and fails if anything of the session is still running.
stop_session() {
    local sid=$1 _
    kill -TERM -- "-$sid" 2>/dev/null || true
    for _ in $(seq 1 30); do
        [ -n "$(session_members "$sid")" ] || break
        sleep 0.1
    done
    kill -KILL -- "-$sid" 2>/dev/null || true
    wait "$sid" 2>/dev/null || true
    local left
    left=$(session_members "$sid")
    [ -z "$left" ] || fail "left running in the session of $sid: $left"
}

png_size() {
    # Width and height are the first two big-endian words of the IHDR chunk.
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ print ($1 * 2^24 + $2 * 2^16 + $3 * 2^8 + $4) "x" \
                     ($5 * 2^24 + $6 * 2^16 + $7 * 2^8 + $8) }'
}

cmd_release() {
    local source=$1 build=$2
    # A tree of its own, so that neither the tests' installs nor cpack touch the
    # install_manifest.txt of a tree the user installed from.
    rm -rf "$build"
    (cd "$source" && "${CMAKE:-cmake}" --preset release -B "$build")
    "${CMAKE:-cmake}" --build "$build" --parallel "${NIMBREL_BUILD_JOBS:-4}"
}

# Texts whose @NAME@ the build or the installation should have filled in, named.
check_no_placeholder() {
    local root=$1 text
    shift
    for text in "$@"; do
        [ -f "$root/$text" ] || continue
        ! zcat -f "$root/$text" | grep -n '@[A-Za-z_]*@' ||
            fail "$text keeps a placeholder the build did not fill in"
    done
}

# The files that the manual page (FILES) and the guide (MORE) name: the guide and the README
# of the installation for PREFIX, found in ROOT, where it put them, as they are or compressed.
check_named_paths() {
    local what=$1 root=$2 prefix=$3 named path
    named=$(zcat -f "$root$prefix/share/man/man1/Nimbrel.1"* | sed -n 's|^\.I \(/.*\)$|\1|p'
        sed -n 's|^  \(/[^ ]*\)$|\1|p' "$root$prefix/$GUIDE")
    grep -qxF "$prefix/$GUIDE" <<<"$named" ||
        fail "$what: the manual page does not name the guide $prefix/$GUIDE: $named"
    grep -qxF "$prefix/$DOCS/README.md" <<<"$named" ||
        fail "$what: the guide does not name the README $prefix/$DOCS/README.md: $named"
    while IFS= read -r path; do
        [ -e "$root$path" ] || [ -e "$root$path.gz" ] ||
            fail "$what: the documents name $path, which is not installed"
    done <<<"$named"
}

# Two installations of one build: into STAGE by --prefix, and into STAGE-destdir by DESTDIR
# for the prefix /opt/nimbrel, as a distribution's build installs.
cmd_stage() {
    local build=$1 stage=$2
    rm -rf "$stage" "$stage-destdir"
    "${CMAKE:-cmake}" --install "$build" --prefix "$stage"
    DESTDIR=$stage-destdir "${CMAKE:-cmake}" --install "$build" --prefix /opt/nimbrel >/dev/null
}

installed_list() {
    (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
}

cmd_files() {
    local source=$1 stage=$2 destdir=$2-destdir
    [ -d "$stage" ] || { echo "FAIL: nothing installed in $stage" >&2; exit 1; }
    same_list "the installation" "$(expected_list "" "${INSTALLED_FILES[@]}")" \
        "$(installed_list "$stage")"
    same_list "the installation with DESTDIR" \
        "$(expected_list opt/nimbrel/ "${INSTALLED_FILES[@]}")" "$(installed_list "$destdir")"

    [ -x "$stage/bin/Nimbrel" ] || fail "bin/Nimbrel is not executable"

    local hicolor=$stage/share/icons/hicolor size file
    # The menu shows the program's own 32 x 32 icon, pixel for pixel.
    cmp -s "$source/packaging/icons/nimbrel-32.png" "$hicolor/32x32/apps/$APP_ID.png" ||
        fail "the 32x32 icon differs from packaging/icons/nimbrel-32.png"
    cmp -s "$source/packaging/icons/nimbrel.svg" "$hicolor/scalable/apps/$APP_ID.svg" ||
        fail "the scalable icon differs from packaging/icons/nimbrel.svg"
    # An icon theme trusts the folder name; a picture of another size looks wrong there.
    for size in "${ICON_SIZES[@]}"; do
        file=$hicolor/${size}x$size/apps/$APP_ID.png
        [ -f "$file" ] || continue
        [ "$(png_size "$file")" = "${size}x$size" ] ||
            fail "${size}x$size/apps/$APP_ID.png is $(png_size "$file") pixels"
    done

    # The documents: configured to the last placeholder, naming the files of the prefix the
    # installation was given, not the one configured, and the README and licence the
    # checkout's own.
    check_no_placeholder "$stage" "$GUIDE" share/man/man1/Nimbrel.1 \
        "share/metainfo/$APP_ID.metainfo.xml" "share/applications/$APP_ID.desktop"
    check_named_paths "installed with --prefix" "" "$stage"
    check_named_paths "installed with DESTDIR" "$destdir" /opt/nimbrel
    for file in README.md COPYING; do
        [ ! -f "$stage/$DOCS/$file" ] || cmp -s "$source/$file" "$stage/$DOCS/$file" ||
            fail "the installed $file is not the checkout's"
    done

    local desktop=$stage/share/applications/$APP_ID.desktop
    local metainfo=$stage/share/metainfo/$APP_ID.metainfo.xml
    if [ ! -f "$desktop" ] || [ ! -f "$metainfo" ]; then
        finish
    fi
    # The user's guide sends the user where the software centres do.
    local homepage
    homepage=$(sed -n 's|.*<url type="homepage">\(.*\)</url>.*|\1|p' "$metainfo")
    grep -qxF "Contact: $homepage" "$stage/$GUIDE" ||
        fail "Nimbrel.doc has no line 'Contact: $homepage'"
    # What the menu shows and starts: the name, the summary, an icon that exists, the program.
    [ "$(desktop_value "$desktop" Name)" = Nimbrel ] || fail "the menu entry is not named Nimbrel"
    case "$(desktop_value "$desktop" Comment)" in
        "SkyDiver's Calculator"*) ;;
        *) fail "the menu entry's comment does not start with the program's description" ;;
    esac
    local icon exec
    icon=$(desktop_value "$desktop" Icon)
    if [ ! -f "$hicolor/32x32/apps/$icon.png" ] || [ ! -f "$hicolor/scalable/apps/$icon.svg" ]; then
        fail "no hicolor icon carries the menu entry's icon name '$icon'"
    fi
    exec=$(desktop_value "$desktop" Exec)
    [ -x "$stage/bin/${exec%% *}" ] || fail "the menu entry starts '$exec', which bin/ lacks"
    case "$(desktop_value "$desktop" Version)" in
        3*) fail "Version= holds the program's version; it is the entry format's" ;;
    esac
    # Software centres join the metadata to the menu entry by these two names.
    grep -q "<id>$APP_ID</id>" "$metainfo" || fail "the metainfo id is not $APP_ID"
    grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $APP_ID.desktop"
    grep -q '<release version="3.00"' "$metainfo" || fail "the metainfo lists no 3.00 release"
    finish
}

cmd_desktop() {
    need desktop-file-validate
    local desktop=$1/share/applications/$APP_ID.desktop
    [ -f "$desktop" ] || { echo "FAIL: $desktop is missing" >&2; exit 1; }
    # It prints hints and warnings as well as errors; any of them is a fault here.
    local report
    report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
    [ -z "$report" ] || fail "desktop-file-validate has remarks: $report"
    finish
}

cmd_metainfo() {
    need appstreamcli
    local stage=$1
    local metainfo=$stage/share/metainfo/$APP_ID.metainfo.xml
    [ -f "$metainfo" ] || { echo "FAIL: $metainfo is missing" >&2; exit 1; }
    appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate"
    # The tree check also finds the desktop entry that the metadata names.
    appstreamcli validate-tree --no-net "$stage" || fail "appstreamcli validate-tree"
    finish
}

cmd_icons() {
    need python3
    local source=$1 name size
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    # The generator writes beside itself, so it runs on a copy.
    cp "$source/packaging/icons/make-icons.py" "$scratch/"
    python3 "$scratch/make-icons.py"
    local names=(nimbrel.ico nimbrel.svg)
    for size in "${ICON_SIZES[@]}"; do
        names+=("nimbrel-$size.png")
    done
    for name in "${names[@]}"; do
        cmp -s "$scratch/$name" "$source/packaging/icons/$name" ||
            fail "packaging/icons/$name is not what make-icons.py draws; run it again"
    done
    finish
}

cmd_deb() {
    need dpkg dpkg-deb dpkg-shlibdeps
    local build=$1 out=$2
    rm -rf "$out"
    "${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$out"
}

the_deb() {
    local debs=("$1"/"$PACKAGE"_*.deb)
    [ -f "${debs[0]}" ] || { echo "FAIL: no .deb in $1" >&2; exit 1; }
    [ "${#debs[@]}" -eq 1 ] || { echo "FAIL: several .deb files in $1" >&2; exit 1; }
    echo "${debs[0]}"
}

cmd_deb_content() {
    # Without the tools the .deb was never built, and that is a skip, not a fault.
    need dpkg dpkg-deb dpkg-shlibdeps
    local deb mode owner path listing
    deb=$(the_deb "$1")
    listing=$(dpkg-deb --contents "$deb")
    same_list "the package" "$(expected_list ./usr/ "${DEB_FILES[@]}")" \
        "$(awk '$NF !~ /\/$/ { print $NF }' <<<"$listing" | LC_ALL=C sort)"
    # Owned by root, readable by all, and only the program executable.
    while read -r mode owner _ _ _ path; do
        [ "$owner" = root/root ] || fail "$path belongs to $owner"
        case "$path" in
            */) [ "$mode" = drwxr-xr-x ] || fail "$path has mode $mode" ;;
            ./usr/bin/Nimbrel) [ "$mode" = -rwxr-xr-x ] || fail "$path has mode $mode" ;;
            *) [ "$mode" = -rw-r--r-- ] || fail "$path has mode $mode" ;;
        esac
    done <<<"$listing"

    field() { dpkg-deb --field "$deb" "$1"; }
    [ "$(field Package)" = "$PACKAGE" ] || fail "Package is '$(field Package)'"
    [ "$(field Version)" = 3.00 ] || fail "Version is '$(field Version)'"
    [ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
    [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
        fail "Maintainer '$(field Maintainer)' is not 'name <e-mail>'"
    [ -n "$(field Homepage)" ] || fail "the package names no Homepage"
    [ "$(field Description | head -n 1)" = "SkyDiver's Calculator" ] ||
        fail "the package summary is '$(field Description | head -n 1)'"
    [ "$(field Description | wc -l)" -gt 1 ] || fail "the package has no long description"
    # Computed from the linked libraries, so the Qt libraries must be among them.
    local depends
    depends=$(field Depends)
    for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6; do
        depends_on "$depends" "$lib" || fail "Depends lacks $lib: $depends"
    done
    # The window is drawn for Liberation's metrics, the menus and boxes in DejaVu Sans; a
    # Recommends would be lost to a --no-install-recommends installation.
    depends_on "$depends" fonts-dejavu-core || fail "Depends lacks fonts-dejavu-core: $depends"
    check_faces_package "$depends"
    # Without it a pure Wayland session has no display for it.
    depends_on "$(field Recommends)" qt6-wayland ||
        fail "Recommends lacks qt6-wayland: '$(field Recommends)'"
    finish
}

# The Liberation package that Depends names must be the one that ships the Liberation 2
# faces on this release (fonts-liberation2 on Debian 12, fonts-liberation from 13 on, where
# fonts-liberation2 is an empty transitional package): its Liberation Sans is version 2.
check_faces_package() {
    need dpkg-query fc-query
    local depends=$1 named face version
    named=$(grep -oE '(^|, )fonts-liberation2?( |,|$)' <<<"$depends" | tr -d ', ')
    [ "$(wc -w <<<"$named")" -eq 1 ] ||
        { fail "Depends names no Liberation package, or more than one: $depends"; return; }
    face=$(dpkg-query -L "$named" 2>/dev/null | grep '/LiberationSans-Regular\.ttf$' | head -n 1)
    if [ -z "$face" ]; then
        fail "Depends names $named, which ships no LiberationSans-Regular.ttf here" \
            "(installed: $(dpkg-query -W -f='${Version}' "$named" 2>&1))"
        return
    fi
    # fontversion is the face's revision in 16.16 fixed point.
    version=$(fc-query -f '%{fontversion}' "$face")
    [ "${version:-0}" -ge $((2 * 65536)) ] ||
        fail "Depends names $named, whose $face is version $((version / 65536)), not 2"
}

# Whether a Depends field names a package; Qt's carry a t64 suffix from Debian 13 on (the
# 64-bit time_t transition), and either name is the same library.
depends_on() {
    [[ ",$1," =~ [,\ ]$2(t64)?[\ ,] ]]
}

cmd_deb_root() {
    need dpkg-deb
    local deb root=$2 exec version
    deb=$(the_deb "$1")
    # A throwaway root in the build tree: a killed run leaves nothing outside it.
    rm -rf "$root"
    mkdir -p "$root/tree" "$root/cwd" "$root/home" "$root/runtime"
    chmod 700 "$root/runtime"
    dpkg-deb -x "$deb" "$root/tree"
    local path
    for path in "${DEB_FILES[@]}"; do
        [ -f "$root/tree/usr/$path" ] || fail "the package does not unpack /usr/$path"
    done
    check_no_placeholder "$root/tree/usr" "$DOCS/copyright" "$DOCS/changelog.gz" \
        share/man/man1/Nimbrel.1.gz "$GUIDE"
    check_named_paths "the package" "$root/tree" /usr

    # Started as the menu would: the entry's command, looked up on a PATH that leads into the
    # unpacked tree, in the folder the launcher uses.
    exec=$(desktop_value "$root/tree/usr/share/applications/$APP_ID.desktop" Exec)
    local bin=$root/tree/usr/bin
    [ "$(PATH=$bin command -v "${exec%% *}")" = "$bin/Nimbrel" ] ||
        fail "the menu entry's '$exec' is not the packaged /usr/bin/Nimbrel"
    # In a UTF-8 locale, as a desktop session has: under plain C, Qt 6.8 says so on stderr.
    local unpacked=(env -i PATH="$bin:/usr/bin:/bin" HOME="$root/home" LANG=C.UTF-8
        XDG_RUNTIME_DIR="$root/runtime" QT_QPA_PLATFORM=offscreen NIMBREL_TEST_FOLDER="$root")
    version=$(cd "$root/cwd" && "${unpacked[@]}" sh -c "exec $exec --version" 2>&1) || true
    [ "$version" = "Nimbrel 3.00" ] || fail "the packaged Nimbrel --version says '$version'"
    # exec all the way down, so that $! is the program itself, and setsid makes that the
    # leader of a session of its own: whatever it starts ends with it.
    (cd "$root/cwd" && exec setsid "${unpacked[@]}" sh -c "exec $exec") >"$root/output" 2>&1 &
    pid=$!
    trap '[ -z "${pid:-}" ] || kill -KILL -- "-$pid" 2>/dev/null || true' EXIT
    # It runs until it is closed, so being alive a moment later is success.
    for _ in $(seq 1 15); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "the menu entry's command '$exec' started the packaged program"
        stop_session "$pid"
    else
        local status=0
        wait "$pid" || status=$?
        fail "the packaged Nimbrel ended at once (status $status): $(cat "$root/output")"
    fi
    pid=""
    [ -z "$(ls -A "$root/cwd")" ] || fail "starting it wrote into its folder: $(ls -A "$root/cwd")"

    # The hardening the build flags promise, read from the program itself.
    if command -v readelf >/dev/null; then
        local elf=$bin/Nimbrel header segments dynamic symbols
        # Read whole first: grep -q stopping early would fail the pipe.
        header=$(readelf -W -h "$elf")
        segments=$(readelf -W -l "$elf")
        dynamic=$(readelf -W -d "$elf")
        symbols=$(readelf -W --dyn-syms "$elf")
        grep -q 'Type: *DYN' <<<"$header" || fail "Nimbrel is not a position-independent executable"
        grep -q GNU_RELRO <<<"$segments" || fail "Nimbrel has no read-only relocations (relro)"
        grep -Eq 'BIND_NOW|FLAGS.* NOW' <<<"$dynamic" || fail "Nimbrel is not linked with -z now"
        grep -q ' __stack_chk_fail@' <<<"$symbols" || fail "Nimbrel is built without the stack protector"
        grep -Eq ' __[a-z]+_chk@' <<<"$symbols" || fail "Nimbrel is built without _FORTIFY_SOURCE"
    fi

    # The dependencies resolve against the machine's archive; a simulation changes nothing.
    if command -v apt-get >/dev/null; then
        local plan
        if plan=$(apt-get install --simulate --no-install-recommends "$(realpath "$deb")" 2>&1); then
            echo "apt-get install --simulate resolves the package's dependencies"
        else
            fail "apt-get cannot install the package: $plan"
        fi
    else
        echo "apt-get is not installed: the dependencies were not resolved"
    fi
    finish
}

cmd_lintian() {
    need lintian
    local deb report
    deb=$(the_deb "$1")
    # Information tags too; the package's own override file answers the one it deserves.
    report=$(lintian -I --tag-display-limit 0 "$deb" 2>&1 |
        grep -v -e '^running with root privileges is not recommended!$' \
            -e '^A future release will drop') || true
    echo "$report"
    # Every tag is a remark, whatever its kind: error, warning, information, pedantic,
    # experimental, classification. Only notes (N:) and overridden tags (O:) are not.
    local line
    while IFS= read -r line; do
        case "$line" in
            [EWIPXC]:*) fail "lintian: $line" ;;
        esac
    done <<<"$report"
    finish
}

# Copies the checkout's sources, as git would check them out, without anything built.
copy_sources() {
    local source=$1 copy=$2 file
    mkdir -p "$copy"
    if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$source")" ]
    then
        # Tracked and new files alike, as the checkout holds them now.
        git -C "$source" ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do
                [ ! -e "$source/$file" ] || printf '%s\0' "$file"
            done | tar -C "$source" --null -T - -cf - | tar -C "$copy" -xf -
    else
        # Without git, every file but those of build trees, whatever they are called and
        # wherever they are (obj-x86_64-linux-gnu/, _build/): the copy lands in one of them.
        tar -C "$source" --exclude-vcs --exclude-tag-all=CMakeCache.txt -cf - . |
            tar -C "$copy" -xf -
    fi
}

cmd_reproducible() {
    need dpkg-deb dpkg-shlibdeps
    local source=$1 work=$2 copy debs=()
    rm -rf "$work"
    # One time stamp for both, as scripts/package takes it from the last commit.
    export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1766361600}
    # Two checkouts at paths of different lengths, the second made at another time.
    for copy in "$work/a" "$work/a-second-checkout-at-a-longer-path"; do
        copy_sources "$source" "$copy"
        [ "${#debs[@]}" -eq 0 ] || find "$copy" -exec touch -h -d '2001-02-03 04:05:06' {} +
        (cd "$copy" && "${CMAKE:-cmake}" --preset release >"$copy.log" 2>&1 &&
            "${CMAKE:-cmake}" --build --preset release --parallel "${NIMBREL_BUILD_JOBS:-4}" \
                >>"$copy.log" 2>&1 &&
            "${CPACK:-cpack}" --config build/release/CPackConfig.cmake >>"$copy.log" 2>&1) || {
            echo "FAIL: building and packaging $copy failed:" >&2
            tail -n 30 "$copy.log" >&2
            exit 1
        }
        debs+=("$(the_deb "$copy/build/release/packages")")
    done
    dpkg-deb -x "${debs[0]}" "$work/unpacked-a"
    dpkg-deb -x "${debs[1]}" "$work/unpacked-b"
    cmp -s "$work/unpacked-a/usr/bin/Nimbrel" "$work/unpacked-b/usr/bin/Nimbrel" ||
        fail "the packaged programs differ; build IDs:" \
            "$(readelf -n "$work"/a*/build/release/ui/Nimbrel | grep 'Build ID')"
    if cmp -s "${debs[0]}" "${debs[1]}"; then
        echo "two checkouts at different paths built the same .deb, byte for byte"
    else
        fail "the two .deb files differ; files that differ:" \
            "$(diff -rq "$work/unpacked-a" "$work/unpacked-b" || true)"
    fi
    finish
}

# A checkout of scripts/package and the top CMakeLists.txt alone, in folder $2, from the
# sources $1; its scripts/deps has nothing to install.
scripts_checkout() {
    local source=$1 checkout=$2
    mkdir -p "$checkout/scripts/lib"
    cp "$source/CMakeLists.txt" "$checkout/"
    cp "$source/scripts/package" "$checkout/scripts/"
    cp "$source/scripts/lib/root.sh" "$checkout/scripts/lib/"
    printf '#!/bin/sh\nexit 0\n' >"$checkout/scripts/deps"
    chmod +x "$checkout/scripts/deps"
}

# In a repository of its own, made here from a copy of the sources (so that this holds for a
# tarball's sources too): scripts/package source writes the files of the last commit, the same
# bytes each time, and says that changes not committed are left out. Without a history of its
# own (an unpacked tarball, or one inside a packager's repository) it says so, archiving
# nothing.
cmd_source() {
    need git
    local source=$1 work=$2 repo tarball listing expected output status
    rm -rf "$work"
    repo=$work/repo
    copy_sources "$source" "$repo"
    printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/deps"
    local git=(git -C "$repo" -c user.name=Nimbrel -c user.email=nimbrel@nimbrel.invalid)
    "${git[@]}" init -q
    "${git[@]}" add -A
    GIT_COMMITTER_DATE=@1766361600 "${git[@]}" commit -q --date=@1766361600 -m release
    "$repo/scripts/package" source >"$work/source.log" 2>&1 ||
        { fail "scripts/package source failed: $(tail -n 20 "$work/source.log")"; finish; }
    tarball=$repo/build/release/packages/nimbrel-3.00.tar.gz
    [ -f "$tarball" ] || { echo "FAIL: no $tarball" >&2; exit 1; }
    # Exactly the files of the last commit, under one folder named for the version.
    listing=$(tar -tzf "$tarball" | grep -v '/$' | LC_ALL=C sort)
    expected=$("${git[@]}" ls-tree -r --name-only --full-tree HEAD |
        sed 's|^|nimbrel-3.00/|' | LC_ALL=C sort)
    same_list "the source tarball" "$expected" "$listing"
    # The same commit, the same bytes, whatever the working tree holds besides.
    cp "$tarball" "$work/first.tar.gz"
    echo "# not committed" >>"$repo/README.md"
    output=$("$repo/scripts/package" source 2>&1) ||
        fail "scripts/package source failed the second time: $output"
    cmp -s "$tarball" "$work/first.tar.gz" || fail "two tarballs of one commit differ"
    grep -q 'without the changes not committed yet' <<<"$output" ||
        fail "scripts/package source does not say that a change is left out: $output"

    # An unpacked tarball inside another repository.
    local tree=$work/packager/nimbrel-3.00
    git init -q "$work/packager"
    scripts_checkout "$source" "$tree"
    status=0
    output=$("$tree/scripts/package" source 2>&1) || status=$?
    [ "$status" -eq 1 ] || fail "scripts/package source without history ended with $status"
    grep -q 'no git checkout of its own, so there is no history to archive' <<<"$output" ||
        fail "scripts/package source does not say there is no history: $output"
    [ ! -e "$tree/build" ] || fail "scripts/package source without history built: $output"
    finish
}

# The date of every time stamp in the package: the last commit's of the tree's own history;
# else the tarball's (its files' date), never the date of a repository it lies in.
cmd_package_date() {
    local source=$1 work=$2 checkout date
    rm -rf "$work"
    mkdir -p "$work/bin"
    # cmake and cpack note the date they are given; cpack writes a package.
    # shellcheck disable=SC2016 # the stand-in expands it
    printf '#!/bin/sh\necho "$SOURCE_DATE_EPOCH" >>"%s"\n' "$work/dates" >"$work/bin/cmake"
    printf '#!/bin/sh\nmkdir -p build/release/packages\n: >build/release/packages/nimbrel_3.00_amd64.deb\n' \
        >"$work/bin/cpack"
    chmod +x "$work/bin/cmake" "$work/bin/cpack"
    package_date() {
        rm -f "$work/dates"
        mkdir -p "$1/build/release"
        (cd "$1" && env -u SOURCE_DATE_EPOCH PATH="$work/bin:$PATH" scripts/package >/dev/null) ||
            { echo "scripts/package failed in $1"; return; }
        sort -u "$work/dates"
    }
    local git=(git -c user.name=Nimbrel -c user.email=nimbrel@nimbrel.invalid)

    # A tarball's files unpacked into a packager's repository, whose last commit is later.
    checkout=$work/packager/nimbrel-3.00
    scripts_checkout "$source" "$checkout"
    touch -d @1766361600 "$checkout/CMakeLists.txt"
    "${git[@]}" -C "$work/packager" init -q
    GIT_COMMITTER_DATE=@1800000000 "${git[@]}" -C "$work/packager" commit -q --allow-empty \
        --date=@1800000000 -m packaging
    date=$(package_date "$checkout")
    [ "$date" = 1766361600 ] ||
        fail "unpacked inside another repository, the package is dated '$date', not the tarball's 1766361600"

    # The same files as a checkout of their own.
    "${git[@]}" -C "$checkout" init -q
    "${git[@]}" -C "$checkout" add -A
    GIT_COMMITTER_DATE=@1766400000 "${git[@]}" -C "$checkout" commit -q --date=@1766400000 -m release
    date=$(package_date "$checkout")
    [ "$date" = 1766400000 ] ||
        fail "in a checkout of its own, the package is dated '$date', not its last commit's 1766400000"
    finish
}

# A user without sudo: every command root must run is named once, with the command the user
# typed to run again when it needs what they install, and running them ends the advice. Run
# on stand-ins for the machine (no sudo, a user id, the package database), so nothing changes.
cmd_no_sudo() {
    local source=$1 work=$2 checkout bin output status tool
    rm -rf "$work"
    checkout=$work/checkout
    scripts_checkout "$source" "$checkout"
    cp "$source/scripts/deps" "$checkout/scripts/"
    bin=$work/bin
    mkdir -p "$bin"
    # Only these tools are on the PATH, so there is no sudo, whatever the machine has.
    for tool in bash sh env cat sed grep dirname basename realpath stat mktemp rm mkdir dpkg \
        printf sort head tr; do
        ln -s "$(command -v "$tool")" "$bin/$tool"
    done
    stand_in() {
        printf '#!/bin/sh\n%s\n' "$2" >"$bin/$1"
        chmod +x "$bin/$1"
    }
    stand_in id 'echo 1000'
    # Nothing is installed until "root" has run the advice (the file installed exists).
    stand_in dpkg-query "[ -e '$work/installed' ] && echo 'install ok installed'"
    stand_in locale "[ -e '$work/installed' ] && echo de_DE.utf8; echo C.utf8"
    # shellcheck disable=SC2016 # the stand-in expands it
    stand_in apt-cache 'echo "fonts-liberation:"; echo "  Candidate: $FONTS_LIBERATION"'
    stand_in apt-get "echo \"apt-get \$*\" >>'$work/ran'; exit 1"
    stand_in cmake 'mkdir -p build/release'
    stand_in cpack 'mkdir -p build/release/packages; : >build/release/packages/nimbrel_3.00_amd64.deb'
    as_user() {
        status=0
        output=$(cd "$checkout" && env -i PATH="$bin" HOME="$work" SOURCE_DATE_EPOCH=1 \
            FONTS_LIBERATION="${FONTS_LIBERATION:-1:1.07.4-11}" "$@" 2>&1) || status=$?
    }
    # once WHAT PATTERN [grep option]: exactly one line of the advice matches PATTERN.
    once() {
        local count
        count=$(grep -c "${3:--E}" -- "$2" <<<"$output" || true)
        [ "$count" -eq 1 ] || fail "$1: $count lines match '$2' in: $output"
    }
    # installs WHAT PACKAGE: the advice's installation of packages names PACKAGE.
    local install_line='^    env DEBIAN_FRONTEND=noninteractive apt-get .* install -y -qq --no-install-recommends '
    installs() {
        grep -E -- "$install_line" <<<"$output" | grep -qE -- " $2( |\$)" ||
            fail "$1: the packages to install lack $2: $output"
    }

    as_user scripts/package install
    [ "$status" -eq 1 ] || fail "without sudo, scripts/package install ended with $status"
    once "the update" '^    apt-get .* update -qq$'
    once "the installation of the packages" "$install_line"
    installs "scripts/package install" dpkg-dev
    installs "scripts/package install on Debian 12" fonts-liberation2
    once "the command to run again" '^    scripts/package install$'
    [ ! -e "$work/ran" ] || fail "apt-get ran without root: $(cat "$work/ran")"
    [ ! -e "$checkout/build" ] || fail "scripts/package went on to build without its packages"

    # Root has run them: the packages are there, so the advice now names the last step alone.
    touch "$work/installed"
    as_user scripts/package install
    [ "$status" -eq 1 ] || fail "without sudo, the second scripts/package install ended with $status"
    once "the installation of the package" \
        "    env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1200 install -y $(cd "$checkout" && pwd -P)/build/release/packages/nimbrel_3.00_amd64.deb" -xF
    ! grep -q 'update\|run this again' <<<"$output" ||
        fail "after root's steps, the advice still asks for more: $output"
    rm "$work/installed"

    # Typed directly, scripts/deps names itself; the locale comes after the packages that
    # make it, and on a release whose fonts-liberation ships the Liberation 2 faces, that
    # package is installed rather than the empty fonts-liberation2.
    FONTS_LIBERATION=1:2.1.5-3 as_user scripts/deps test
    once "the installation of the packages" "$install_line"
    installs "scripts/deps test on Debian 13" fonts-liberation
    installs "scripts/deps test" locales
    ! grep -q 'fonts-liberation2' <<<"$output" ||
        fail "fonts-liberation2 is installed where fonts-liberation ships the faces: $output"
    once "the locale" '^    localedef -i de_DE -f UTF-8 de_DE.UTF-8$'
    grep -E -A 100 -- "$install_line" <<<"$output" | grep -q '^    localedef' ||
        fail "the locale comes before the packages that make it: $output"
    once "the command to run again" '^    scripts/deps test$'
    finish
}

cmd_install_files() {
    local source=$1 build=$2 work=$3 checkout prefix before
    rm -rf "$work"
    # A checkout of scripts/package whose release tree is the one built already; its
    # dependency check and its build steps have nothing left to do.
    checkout=$work/checkout
    scripts_checkout "$source" "$checkout"
    mkdir -p "$checkout/build" "$work/bin"
    ln -s "$build" "$checkout/build/release"
    printf '#!/bin/sh\ncase " $* " in *" --install "*) exec "%s" "$@" ;; esac\nexit 0\n' \
        "${CMAKE:-cmake}" >"$work/bin/cmake"
    chmod +x "$work/bin/cmake"
    package() {
        PATH="$work/bin:$PATH" SOURCE_DATE_EPOCH=1 "$checkout/scripts/package" "$@" >/dev/null
    }

    # Into folders that do not exist yet: they are made, and removed again.
    mkdir -p "$work/there"
    touch "$work/there/kept"
    prefix=$work/there/made/for/it
    package install-files "$prefix"
    [ -x "$prefix/bin/Nimbrel" ] || fail "install-files put no bin/Nimbrel into $prefix"
    [ -f "$prefix/$GUIDE" ] || fail "install-files put no user's guide"
    # The documents name where this installation put them.
    check_named_paths "installed by install-files" "" "$prefix"
    package remove-files
    [ ! -e "$work/there/made" ] || fail "remove-files left behind: $(find "$work/there/made")"
    [ -f "$work/there/kept" ] || fail "remove-files removed a file it did not install"

    # Into a prefix that holds folders and files of its own: those stay, and only those.
    prefix=$work/existing
    mkdir -p "$prefix/share/applications"
    touch "$prefix/share/applications/other.desktop"
    before=$(find "$prefix" | LC_ALL=C sort)
    package install-files "$prefix"
    package remove-files
    same_list "$prefix after install-files and remove-files" "$before" \
        "$(find "$prefix" | LC_ALL=C sort)"
    finish
}

# A distribution's plain configure and ctest: the program's own tests, and none of the opt-in
# groups (e2e, packaging), which their options bring in.
cmd_plain_ctest() {
    local source=$1 work=$2 count
    rm -rf "$work"
    "${CMAKE:-cmake}" -S "$source" -B "$work/plain" -G Ninja >"$work.log" 2>&1 ||
        { fail "configuring without options failed: $(tail -n 20 "$work.log")"; finish; }
    tests() { "${CTEST:-ctest}" --test-dir "$work/$1" -N "${@:2}" | sed -n 's/^Total Tests: //p'; }
    count=$(tests plain)
    [ "${count:-0}" -gt 0 ] || fail "a plain ctest runs no test"
    count=$(tests plain -L '^(e2e|packaging)$')
    [ "$count" -eq 0 ] || fail "a plain ctest runs $count tests of the opt-in groups"
    "${CMAKE:-cmake}" -S "$source" -B "$work/opted-in" -G Ninja -DNIMBREL_TEST_DESKTOP=ON \
        -DNIMBREL_TEST_PACKAGING=ON >>"$work.log" 2>&1 ||
        { fail "configuring with the opt-in groups failed: $(tail -n 20 "$work.log")"; finish; }
    for label in e2e packaging; do
        count=$(tests opted-in -L "^$label\$")
        [ "${count:-0}" -gt 0 ] || fail "the options NIMBREL_TEST_DESKTOP and NIMBREL_TEST_PACKAGING bring in no $label test"
    done
    finish
}

# scripts/test on a checkout whose steps are stand-ins that log what they were asked and fail
# on request: every step runs, each with NIMBREL_NO_SKIPS=1, and the end names each failure.
cmd_test_script() {
    local source=$1 work=$2 checkout output status log
    rm -rf "$work"
    checkout=$work/checkout
    log=$work/steps.log
    mkdir -p "$checkout/scripts" "$work/bin"
    cp "$source/scripts/test" "$checkout/scripts/"
    # Each stand-in logs its command line and fails when FAILING names a word of it.
    # shellcheck disable=SC2016 # the stand-in expands them
    local stand_in='#!/bin/sh
echo "${0##*/} $* NIMBREL_NO_SKIPS=${NIMBREL_NO_SKIPS:-}" >>"$STEPS_LOG"
for word in "$@"; do case " $FAILING " in *" $word "*) exit 3 ;; esac; done
exit 0
'
    local name
    for name in "$checkout/scripts/deps" "$checkout/scripts/windows" "$checkout/scripts/web" \
        "$checkout/scripts/fuzz" "$work/bin/cmake"; do
        printf '%s' "$stand_in" >"$name"
        chmod +x "$name"
    done
    run_test_script() {
        status=0
        : >"$log"
        output=$(env -u NIMBREL_NO_SKIPS PATH="$work/bin:$PATH" STEPS_LOG="$log" FAILING="$1" \
            "$checkout/scripts/test" 2>&1) || status=$?
    }

    run_test_script ""
    [ "$status" -eq 0 ] || fail "scripts/test failed with every step passing: $output"
    local expected="deps test NIMBREL_NO_SKIPS=
cmake --workflow --preset ci NIMBREL_NO_SKIPS=1
cmake --workflow --preset asan NIMBREL_NO_SKIPS=1
cmake --workflow --preset qtfiles NIMBREL_NO_SKIPS=1
windows test NIMBREL_NO_SKIPS=1
web test NIMBREL_NO_SKIPS=1
fuzz --bounded NIMBREL_NO_SKIPS=1"
    [ "$(cat "$log")" = "$expected" ] ||
        fail "scripts/test ran, in this order: $(cat "$log"); expected: $expected"

    # Two steps fail, one early and one last: all of them still run, and both are named.
    run_test_script "asan --bounded"
    [ "$status" -eq 1 ] || fail "scripts/test ended with $status when two steps failed"
    [ "$(wc -l <"$log")" -eq 7 ] || fail "scripts/test stopped after a failed step: $(cat "$log")"
    grep -qx 'scripts/test: failed: asan, fuzz' <<<"$output" ||
        fail "scripts/test does not end naming the failed steps asan and fuzz: $output"
    finish
}

cmd_readme() {
    local source=$1 package
    local run_packages=() package_packages=() test_packages=() bench_packages=()
    # The lists themselves, read from scripts/deps, so that the README follows them.
    eval "$(sed -n '/^\(run\|package\|test\|bench\)_packages=(/,/)/p' "$source/scripts/deps")"
    [ "${#run_packages[@]}" -gt 0 ] || fail "no package lists found in scripts/deps"
    # The faces' package is chosen by the release: the README names both.
    for package in "${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}" \
        "${bench_packages[@]}" fonts-liberation2 fonts-liberation; do
        grep -qF "\`$package\`" "$source/README.md" ||
            fail "the README does not name \`$package\`, which scripts/deps installs"
    done
    finish
}

# What every test of a folder started and left running: the processes whose environment
# names a folder below it in NIMBREL_TEST_FOLDER. They are named, stopped and fail the check.
cmd_no_process_left() {
    local folder environ pid variable state session found=() own=" $$ $BASHPID $PPID "
    folder=$(realpath -m "$1")
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ $own == *" $pid "* ]] && continue
        local variables=()
        mapfile -d '' variables 2>/dev/null <"$environ" || continue
        for variable in "${variables[@]}"; do
            case "$variable" in
                "NIMBREL_TEST_FOLDER=$folder" | "NIMBREL_TEST_FOLDER=$folder"/*)
                    if read_process "$pid" && [ "$state" != Z ]; then
                        found+=("$pid")
                        fail "left running: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline")"
                    fi
                    break
                    ;;
            esac
        done
    done
    if [ "${#found[@]}" -gt 0 ]; then
        kill -TERM "${found[@]}" 2>/dev/null || true
        sleep 1
        kill -KILL "${found[@]}" 2>/dev/null || true
    else
        echo "no process left running below $folder"
    fi
    finish
}

command=${1:-}
shift || true
case "$command" in
    stage) cmd_stage "$@" ;;
    files) cmd_files "$@" ;;
    desktop) cmd_desktop "$@" ;;
    metainfo) cmd_metainfo "$@" ;;
    icons) cmd_icons "$@" ;;
    deb) cmd_deb "$@" ;;
    deb-content) cmd_deb_content "$@" ;;
    release) cmd_release "$@" ;;
    deb-root) cmd_deb_root "$@" ;;
    lintian) cmd_lintian "$@" ;;
    reproducible) cmd_reproducible "$@" ;;
    source) cmd_source "$@" ;;
    install-files) cmd_install_files "$@" ;;
    readme) cmd_readme "$@" ;;
    test-script) cmd_test_script "$@" ;;
    package-date) cmd_package_date "$@" ;;
    no-sudo) cmd_no_sudo "$@" ;;
    plain-ctest) cmd_plain_ctest "$@" ;;
    no-process-left) cmd_no_process_left "$@" ;;
    *)
        echo "usage: check-packaging.sh release|stage|files|desktop|metainfo|icons|deb" \
            "|deb-content|deb-root|lintian|reproducible|source|install-files|readme|test-script" \
            "|package-date|no-sudo|plain-ctest" \
            "|no-process-left ..." >&2
        exit 2
        ;;
esac
