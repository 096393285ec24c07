# shellcheck shell=bash
# Stages of a long command that a person can follow (sourced by scripts/setup, scripts/run and
# scripts/test). A stage says in one line what it does; while its tools run, one line shows how
# far they got and the time spent; their own output goes to a log file, whose end and path are
# shown only when the stage fails.
#
#   stage "Building build/ (its output: build/build.log)"
#   stage_log build/build.log
#   stage_run building stage_ninja cmake --build build
#
# On a terminal the progress line is redrawn in place every second; elsewhere (CI, a file) a
# progress line is written once a minute, so that a long stage still shows it is alive.

stage_log_file=/dev/null
stage_tty=0
[ -t 1 ] && stage_tty=1
# Ends the tools' output with their exit status; unlikely to be a line of theirs.
stage_marker=$'\x1e'"zelta-stage-status:"

# "48 s", "13 min 41 s"
stage_duration() {
    if [ "$1" -ge 60 ]; then
        printf '%d min %d s' $(($1 / 60)) $(($1 % 60))
    else
        printf '%d s' "$1"
    fi
}

stage() {
    printf '==> %s\n' "$*"
}

# Starts a new log file for the stage's tools (the folder is made; an old log is replaced).
stage_log() {
    stage_log_file=$1
    mkdir -p "$(dirname "$stage_log_file")"
    : >"$stage_log_file"
}

# Progress readers: each is given one line of output and sets stage_progress from it, and
# stage_done for the line that ends the stage; one may set stage_keep=0 to leave a line out of
# the log.
stage_ninja() {
    if [[ $1 =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
        stage_progress="${BASH_REMATCH[1]}/${BASH_REMATCH[2]} steps"
        stage_done=$stage_progress
    elif [[ $1 == "ninja: no work to do." ]]; then
        stage_done="up to date"
    elif [[ $1 == "-- "* && -z $stage_progress ]]; then
        stage_progress="configuring"
    fi
}

# apt-get -o APT::Status-Fd=1: "dlstatus:N:PERCENT:..." while downloading, then
# "pmstatus:PACKAGE[:ARCH]:PERCENT:..." while unpacking and setting up (the whole run's percent).
stage_apt() {
    if [[ $1 =~ ^dlstatus:[0-9]+:([0-9]+) ]]; then
        stage_progress="downloading, ${BASH_REMATCH[1]}%"
        stage_keep=0
    elif [[ $1 =~ ^pmstatus:[^:]+(:[a-z0-9]+)?:([0-9]+)(\.[0-9]*)?: ]]; then
        stage_progress="unpacking and setting up, ${BASH_REMATCH[2]}%"
        stage_keep=0
    fi
}

# Reads the tools' output up to the status marker: writes it to the log, keeps the progress line
# up to date and ends it with the outcome. Returns the tools' exit status.
stage_follow() {
    local label=$1 reader=$2 began=$SECONDS shown=$SECONDS line pending="" got marked status=1
    stage_progress=""
    stage_done=""
    exec 3>>"$stage_log_file"
    while :; do
        got=0
        IFS= read -r -t 1 line || got=$?
        if [ "$got" -gt 128 ]; then
            # Timed out in the middle of a line: read keeps what came so far.
            pending+=$line
        else
            line=$pending$line
            pending=""
            # The status follows the tools' last line, which may lack its line end.
            marked=0
            if [[ $line == *"$stage_marker"* ]]; then
                status=${line##*"$stage_marker"}
                line=${line%"$stage_marker"*}
                marked=1
            fi
            line=${line%$'\r'}
            if [ -n "$line" ] || { [ "$got" -eq 0 ] && [ "$marked" = 0 ]; }; then
                stage_keep=1
                [ "$reader" = - ] || "$reader" "$line"
                [ "$stage_keep" = 0 ] || printf '%s\n' "$line" >&3
            fi
            # After the status nothing counts: a daemon that a tool started may hold the pipe.
            if [ "$got" -ne 0 ] || [ "$marked" = 1 ]; then
                break
            fi
        fi
        if [ "$stage_tty" = 1 ] && [ "$SECONDS" -ne "$shown" ]; then
            printf '\r\033[K    %s: %s%s' "$label" "${stage_progress:+$stage_progress, }" \
                "$(stage_duration $((SECONDS - began)))"
            shown=$SECONDS
        elif [ "$stage_tty" = 0 ] && [ $((SECONDS - shown)) -ge 60 ]; then
            printf '    %s: %s%s\n' "$label" "${stage_progress:+$stage_progress, }" \
                "$(stage_duration $((SECONDS - began)))"
            shown=$SECONDS
        fi
    done
    exec 3>&-
    [ "$stage_tty" = 0 ] || printf '\r\033[K'
    if [ "$status" -eq 0 ]; then
        printf '    %s: %sdone in %s\n' "$label" "${stage_done:+$stage_done, }" \
            "$(stage_duration $((SECONDS - began)))"
        return 0
    fi
    {
        printf '    %s: FAILED after %s (exit status %s). The end of its output:\n\n' "$label" \
            "$(stage_duration $((SECONDS - began)))" "$status"
        # A build's first failed step and what the compiler said, else the last lines.
        if grep -q '^FAILED: ' "$stage_log_file" 2>/dev/null; then
            sed -n '/^FAILED: /,$p' "$stage_log_file" | head -n 80
        else
            tail -n 40 "$stage_log_file"
        fi
        printf '\nThe whole output: %s\n' "$stage_log_file"
    } >&2
    return "$status"
}

# stage_run LABEL READER COMMAND [ARGUMENT...]
# Runs COMMAND (a program or a shell function, with errexit) with its output appended to the
# stage's log, shows its progress as READER (a function above, or - for none) finds it, and ends
# the script with COMMAND's exit status when it fails.
stage_run() {
    local label=$1 reader=$2 status=0 errexit=0
    shift 2
    [[ $- == *e* ]] && errexit=1
    # Not `|| status=$?`: that context would switch errexit off inside COMMAND too.
    set +e
    {
        (set -e; "$@") </dev/null
        printf '%s%s\n' "$stage_marker" "$?"
    } 2>&1 | stage_follow "$label" "$reader"
    status=$?
    [ "$errexit" = 0 ] || set -e
    [ "$status" -eq 0 ] || exit "$status"
}
