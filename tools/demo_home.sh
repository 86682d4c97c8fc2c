# shellcheck shell=bash
# Sourced by `./dev run` before it starts the program: a home of the demo's own, .run/home/
# (git-ignored), so that the demo profile, the lists and the sheets (under
# .run/home/Documents/Quillmar/tallyhall/) and what GTK and WebKit keep for the program (caches,
# web data) never reach the user's own home, nor a real profile there. `./dev run --own-home`
# does without it. Only the program's environment changes; the build has run by then.

_th_home=${root:-$PWD}/.run/home
mkdir -p "$_th_home/Documents" "$_th_home/.config"
chmod 700 "$_th_home"

# Xlib looks for the display's cookie in $HOME/.Xauthority when XAUTHORITY names none.
if [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi

export HOME="$_th_home"
# Set explicitly: a user's own XDG_* would otherwise lead back into the real home, and GLib
# takes the Documents folder from $XDG_CONFIG_HOME/user-dirs.dirs.
export XDG_CONFIG_HOME="$_th_home/.config"
export XDG_DATA_HOME="$_th_home/.local/share"
export XDG_CACHE_HOME="$_th_home/.cache"
export XDG_STATE_HOME="$_th_home/.local/state"
unset XDG_DOCUMENTS_DIR
# shellcheck disable=SC2016 # $HOME is for GLib to expand, as in every user-dirs.dirs
[ -f "$XDG_CONFIG_HOME/user-dirs.dirs" ] ||
  printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"

echo "dev: the demo's home is .run/home (profile, lists and sheets in" \
  ".run/home/Documents/Quillmar/tallyhall/); ./dev run --own-home uses yours" >&2
