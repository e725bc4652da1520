#!/bin/sh
# BRILO Kelvanta updater, started by the program just before it ends:
#   apply_update.sh APPDIR STAGEDIR EXE LOG PID [SHA256]
# Waits for the program's process to end, copies the staged files over the
# program folder keeping a backup of every file it replaces (restored when a
# copy fails), writes the install marker, removes the stage and the backup
# and starts the program again.
# STAGEDIR is a stage folder "stage_*" or its "App" subfolder; the backup is
# a new folder beside the stage, never inside what the package unpacked.
# The program writes this file unchanged: every path arrives as an argument.
set -u
umask 022

if [ $# -lt 5 ]; then
  echo "apply_update.sh: APPDIR STAGEDIR EXE LOG PID [SHA256]" >&2
  exit 2
fi
APPDIR=$1
STAGEDIR=$2
EXE=$3
LOG=$4
PID=$5
DIGEST=${6-}
NEWEXE=$APPDIR/BRILOKelvanta
case $STAGEDIR in
  */App) STAGEROOT=${STAGEDIR%/App} ;;
  *) STAGEROOT=$STAGEDIR ;;
esac
# Set only once this run has made its own backup folder.
BACKUP=
WAIT_LIMIT=300

log() {
  printf '%s  %s\n' "$(date '+%H:%M:%S')" "$*" >> "$LOG"
}

printf '%s  %s\n' "$(date '+%H:%M:%S')" "Waiting for BRILO Kelvanta to close." > "$LOG" || exit 3

case $PID in
  '' | *[!0-9]*) log "Invalid process id: $PID"; exit 2 ;;
esac
case $DIGEST in
  *[!0-9a-f]*) log "Invalid package digest."; exit 2 ;;
esac

# A zombie has ended too: its parent just has not collected it yet.
alive() {
  kill -0 "$PID" 2>/dev/null || return 1
  state=$(sed -n 's/^.*) \(.\).*$/\1/p' "/proc/$PID/stat" 2>/dev/null)
  [ "$state" != Z ]
}

start_program() {
  ( cd "$APPDIR" && exec "$1" ) </dev/null >/dev/null 2>&1 &
}

waited=0
while alive; do
  if [ "$waited" -ge "$WAIT_LIMIT" ]; then
    log "BRILO Kelvanta did not close within $WAIT_LIMIT seconds. The update was not applied."
    exit 4
  fi
  sleep 1
  waited=$((waited + 1))
done

if [ ! -d "$APPDIR" ] || [ ! -d "$STAGEDIR" ]; then
  log "Update failed: the program folder or the stage folder is missing."
  start_program "$EXE"
  exit 1
fi

restore() {
  [ -n "$BACKUP" ] || return 0
  if [ -f "$BACKUP/added.list" ]; then
    while IFS= read -r rel; do
      rm -f "$APPDIR/$rel"
    done < "$BACKUP/added.list"
  fi
  if [ -f "$BACKUP/replaced.list" ]; then
    while IFS= read -r rel; do
      dst=$APPDIR/$rel
      tmp=$(dirname "$dst")/.apply_update.$$.tmp
      if cp -p "$BACKUP/files/$rel" "$tmp" && mv -f "$tmp" "$dst"; then
        log "Restored $rel"
      else
        rm -f "$tmp"
        log "Could not restore $rel. Its backup is in $BACKUP/files."
      fi
    done < "$BACKUP/replaced.list"
  fi
}

log "Copying update files."
failed=
# mktemp -d makes a new folder or fails: a folder of the same name that
# came with the package can never pass for this run's backup.
if ! BACKUP=$(mktemp -d "$STAGEROOT.backup.XXXXXX") || [ -z "$BACKUP" ]; then
  BACKUP=
  failed="could not create a backup folder beside $STAGEROOT"
elif ! mkdir "$BACKUP/files"; then
  failed="could not create the backup folder $BACKUP"
elif ! (cd "$STAGEDIR" && find . -type f -print | LC_ALL=C sort) > "$BACKUP/stage.list"; then
  failed="could not list the stage folder"
else
  : > "$BACKUP/added.list"
  : > "$BACKUP/replaced.list"
  while IFS= read -r rel; do
    rel=${rel#./}
    # The user's data beside the program is never replaced.
    case $rel in
      4511modbus.db3 | 4511modbus.db3-* | istoric.db3 | istoric.db3-* | updates | updates/*)
        log "Skipped user data: $rel"
        continue ;;
    esac
    src=$STAGEDIR/$rel
    dst=$APPDIR/$rel
    dir=$(dirname "$dst")
    if ! mkdir -p "$dir"; then
      failed="could not create the folder of $rel"
      break
    fi
    if [ -d "$dst" ] && [ ! -L "$dst" ]; then
      failed="$rel is a folder in the program folder"
      break
    fi
    if [ -e "$dst" ] || [ -L "$dst" ]; then
      if ! mkdir -p "$(dirname "$BACKUP/files/$rel")" || ! cp -p "$dst" "$BACKUP/files/$rel"; then
        failed="could not back up $rel"
        break
      fi
      printf '%s\n' "$rel" >> "$BACKUP/replaced.list"
    else
      printf '%s\n' "$rel" >> "$BACKUP/added.list"
    fi
    # A running or executable file is replaced by rename, never rewritten in
    # place, and keeps its executable permission.
    tmp=$dir/.apply_update.$$.tmp
    if cp "$src" "$tmp" && { { [ ! -x "$src" ] && [ ! -x "$dst" ]; } || chmod +x "$tmp"; } \
        && mv -f "$tmp" "$dst"; then
      :
    else
      rm -f "$tmp"
      failed="could not copy $rel"
      break
    fi
  done < "$BACKUP/stage.list"
fi

if [ -n "$failed" ]; then
  log "Update failed: $failed. Restoring the previous files."
  restore
  log "Starting the previous program again."
  start_program "$EXE"
  exit 1
fi

log "Refreshing install marker."
MARK=$APPDIR/brilo_kelvanta.installed
if {
  echo "product=BRILO Kelvanta"
  echo "installed_at=$(date '+%Y-%m-%d %H:%M:%S')"
  echo "source=automatic_update"
  if [ -n "$DIGEST" ]; then echo "package_sha256=$DIGEST"; fi
} > "$MARK.tmp" && mv -f "$MARK.tmp" "$MARK"; then
  :
else
  log "Could not write the install marker."
fi

# The files are in place: the stage and the backup have served.
rm -rf "$BACKUP"
case ${STAGEROOT##*/} in
  stage_*) [ -d "$STAGEROOT" ] && [ ! -L "$STAGEROOT" ] && rm -rf "$STAGEROOT" ;;
esac

log "Update completed. Restarting application."
if [ -f "$NEWEXE" ] && [ -x "$NEWEXE" ]; then
  start_program "$NEWEXE"
else
  start_program "$EXE"
fi
exit 0
