# shellcheck shell=bash
# Sourced by `./dev run` before it builds: one demo at a time in a clone. The shell that will
# become the program takes .run/demo.lock (flock) and writes its process id into it; every
# process it starts inherits the lock (the servers of tools/local_server.sh, WebKit's processes
# of the program), so the lock is free only once the whole demo has gone (the kernel drops it
# with the last process, SIGKILL included). A second `./dev run` meanwhile says that the demo is
# already running, and goes no further: it neither rebuilds under the running demo nor meets
# its port.
#
# A lock held while the process id in it has ended is a demo whose program is gone while the
# rest of it is still stopping (the servers get SIGTERM when the program ends): that is waited
# for, up to 30 s.

_th_run=${root:-$PWD}/.run
mkdir -p "$_th_run"
chmod 700 "$_th_run"
# Read and write, so that opening it never empties the running demo's process id.
exec {_th_demo_lock}<>"$_th_run/demo.lock"
_th_locked=0
for _ in $(seq 300); do
  if flock -n "$_th_demo_lock"; then
    _th_locked=1
    break
  fi
  _th_holder=$(head -n 1 "$_th_run/demo.lock")
  if [ -n "$_th_holder" ] && kill -0 "$_th_holder" 2>/dev/null; then
    echo "dev: the demo is already running (process $_th_holder, from another ./dev run);" \
      "use its window, or end it first" >&2
    exec {_th_demo_lock}>&-
    return 1
  fi
  sleep 0.1
done
if [ "$_th_locked" = 0 ]; then
  echo "dev: processes of the last demo still hold .run/demo.lock after 30 s (its servers:" \
    "see .run/*.log); end them, or try again" >&2
  exec {_th_demo_lock}>&-
  return 1
fi
printf '%s\n' "$$" >"$_th_run/demo.lock"
