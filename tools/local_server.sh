# Sourced by `./dev run`: a local message server with TLS and the demo back end, for trying the
# program on this machine. On first run it makes, under .run/ (git-ignored), a CA and a server
# certificate for "localhost", and the passwords of the client account and of the demo service
# (mode 0600). It starts nats-server and the demo service in the background, tied to the
# shell's process so that they stop when it ends (below), and exports the client's settings.
# Port: TALLYHALL_LOCAL_PORT, default 8343; the service: TALLYHALL_DEMO_SERVICE, default
# build/tallyhall-demo-service.

_th_root=${root:-$PWD}
_th_run=$_th_root/.run
_th_port=${TALLYHALL_LOCAL_PORT:-8343}
_th_service=${TALLYHALL_DEMO_SERVICE:-$_th_root/build/tallyhall-demo-service}
mkdir -p "$_th_run"
chmod 700 "$_th_run"

_th_password() { # file: 60 characters of letters, digits and !%*, made once, mode 0600
  if [ ! -s "$1" ]; then
    local pw
    pw=$(LC_ALL=C tr -dc 'A-Za-z0-9!%*' </dev/urandom | head -c 60) || true
    (umask 077 && printf '%s\n' "$pw" >"$1")
  fi
  chmod 600 "$1"
}

if [ ! -s "$_th_run/ca.pem" ] || [ ! -s "$_th_run/server.pem" ]; then
  echo "local server: making a local CA and a certificate for localhost under .run/" >&2
  (
    cd "$_th_run"
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
      -out ca.pem -days 825 -subj "/CN=Tallyhall local CA" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key \
      -out server.csr -subj "/CN=localhost" 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
      -days 825 -extfile server.ext 2>/dev/null
    chmod 644 ca.pem
  )
fi
_th_password "$_th_run/client.password"
_th_password "$_th_run/service.password"

# The client account may only send the five commands' requests and read their replies.
_th_pub="" _th_sub="\"_INBOX.>\""
for _th_prefix in timesheet dbg-timesheet; do
  for _th_part in get-user-data get-missing-timesheets get-organizations get-categories new-sheet; do
    _th_pub="$_th_pub\"$_th_prefix.$_th_part\", "
  done
  _th_pub="$_th_pub\"$_th_prefix.new-punch.>\", "
  for _th_part in send-user-data send-missing-timesheets send-organizations send-categories \
    new-sheet-result; do
    _th_sub="$_th_sub, \"$_th_prefix.$_th_part.>\""
  done
done
(
  umask 077
  cat >"$_th_run/nats-server.conf" <<CONF
listen: "127.0.0.1:$_th_port"
tls {
  cert_file: "$_th_run/server.pem"
  key_file: "$_th_run/server.key"
}
authorization {
  users: [
    {user: "tallyhallclient", password: "$(cat "$_th_run/client.password")",
     permissions: {publish: [${_th_pub%, }], subscribe: [$_th_sub]}}
    {user: "tallyhall-demo-service", password: "$(cat "$_th_run/service.password")"}
  ]
}
CONF
)
[ -f "$_th_run/sheets.jsonl" ] || : >"$_th_run/sheets.jsonl"

if (exec 3<>"/dev/tcp/127.0.0.1/$_th_port") 2>/dev/null; then
  echo "local server: port $_th_port is taken; set TALLYHALL_LOCAL_PORT to another" >&2
  return 1
fi
# Each server gets SIGTERM from the kernel when this shell's process ends, however it ends:
# ./dev run's shell becomes the program (exec keeps the process), so the servers stop with the
# program, whether its window was closed, Ctrl+C pressed, the terminal closed or the process
# killed, SIGKILL included (PR_SET_PDEATHSIG, set by setpriv). A watcher process could not do
# this: a closed terminal's SIGHUP goes to the whole job, the watcher with it, and nats-server
# takes SIGHUP as "reload the configuration" and stays up on the port.
_th_tied=(setpriv --pdeathsig TERM --)
_th_nats=$(command -v nats-server || echo /usr/sbin/nats-server)
"${_th_tied[@]}" "$_th_nats" -c "$_th_run/nats-server.conf" >"$_th_run/nats-server.log" 2>&1 &
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$_th_port") 2>/dev/null && break
  sleep 0.05
done
"${_th_tied[@]}" "$_th_service" --server "tls://localhost:$_th_port" \
  --user tallyhall-demo-service --password-file "$_th_run/service.password" --ca "$_th_run/ca.pem" \
  --data "$_th_root/tools/demo_service/demo_data.json" --record "$_th_run/sheets.jsonl" \
  >"$_th_run/demo-service.log" 2>&1 &
for _ in $(seq 100); do
  grep -q "demo service ready" "$_th_run/demo-service.log" 2>/dev/null && break
  sleep 0.05
done
grep -q "demo service ready" "$_th_run/demo-service.log" 2>/dev/null ||
  echo "local server: the demo service did not start; see .run/demo-service.log" >&2

export TALLYHALL_SERVER_ADDRESS="tls://localhost:$_th_port"
export TALLYHALL_CLIENT_USER=tallyhallclient
TALLYHALL_CLIENT_PASSWORD=$(head -n 1 "$_th_run/client.password")
export TALLYHALL_CLIENT_PASSWORD
export SSL_CERT_FILE="$_th_run/ca.pem"
echo "local server: tls://localhost:$_th_port with the demo service; log-in demo / demo-password;" \
  "submitted sheets go to .run/sheets.jsonl" >&2
