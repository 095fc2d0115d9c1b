#!/usr/bin/env bash
# The gateway end to end on the simulated modem: installs what is needed,
# builds, lays out a fresh program folder under build/demo, starts the
# simulated modem and the service, and shows a message going out and one
# coming in through a scripted client. Ends by itself: the service stops
# before the simulated modem it talks to.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
program=$build/demo
port=${DEMO_PORT:-16395}

"$top/scripts/setup.sh"
"$top/scripts/build.sh"

step() { printf '\n== %s\n' "$*"; }
service_pid='' modem_pid='' client_pid=''
# Ends a process and waits for it, at most `seconds`; then kills it and says so.
stop() { # pid, name, seconds
  local pid=$1 name=$2 seconds=$3
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid"
  for _ in $(seq "$((seconds * 5))"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the $name did not end within $seconds s of its stop signal: killed" >&2
    kill -KILL "$pid"
  fi
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop "$client_pid" client 10
  # The service first, to its end: the modem it talks to stays until then.
  stop "$service_pid" service 90
  stop "$modem_pid" "simulated modem" 10
  service_pid='' modem_pid='' client_pid=''
}
trap cleanup EXIT
wait_for() { # seconds, description, test command...
  local seconds=$1 what=$2; shift 2
  for _ in $(seq "$((seconds * 5))"); do "$@" && return 0; sleep 0.2; done
  echo "gave up waiting for $what" >&2
  return 1
}

step "Program folder $program"
rm -rf "$program"
cmake --install "$build" --prefix "$program" >/dev/null
# The simulated modem and the tools below come with the demo's component only.
cmake --install "$build" --prefix "$program" --component demo >/dev/null
cat > "$program/TalvinorSMSSvc.ini" <<INI
[Service Settings]
port=$port
sms_check_interval=10
allowed_time_interval=00:00,23:59
INI

step "Demo user 'demo' (password 'demo'), moderator, may type numbers; two contacts and a group"
"$program/talvinor-adduser" --db "$program/db" --user demo --password demo --moderator --manual-numbers
sqlite3 "$program/db/phonebook.db" <<'SQL'
INSERT INTO Contact (FirstName, LastName, Company, Phonenumber) VALUES ('Ann', 'Smith', 'Acme', '+905551110001');
INSERT INTO Contact (FirstName, LastName, Company, Phonenumber) VALUES ('Annika', 'Berg', 'Nordic', '+905551110002');
INSERT INTO Groups (GroupName) VALUES ('Annual meeting');
INSERT INTO ContactGroupLink (ContactID, GroupID) VALUES (1, 1), (2, 1);
SQL

step "Simulated modem"
(cd "$program" && exec ./gsmsim --folder "$program" --sent-log "$program/gsmsim-sent.log" 2>"$program/gsmsim.log") &
modem_pid=$!
wait_for 10 "the simulated modem" test -L "$program/COM1"
echo "COM1 -> $(readlink "$program/COM1")"

step "Service"
(cd "$program" && exec ./TalvinorSMSSvc) &
service_pid=$!
wait_for 20 "the service to listen on port $port" bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null
echo "listening on port $port"

step "Client: log in, search \"ann\", send a message to a typed number"
"$program/talvinor-talk" --port "$port" --user demo --password demo --search ann \
  --send '+905559990000^^Hello from the Talvinor SMS demo' --wait-pushes 1 --timeout 150 \
  > "$program/client.log" 2>&1 &
client_pid=$!
wait_for 20 "the login" grep -q 'sending' "$program/client.log"
cat "$program/client.log"

step "Waiting for the modem to send it (service tick, then modem tick: up to half a minute)"
wait_for 90 "the SMS-SUBMIT" test -s "$program/gsmsim-sent.log"
echo "the simulated modem sent: $(cat "$program/gsmsim-sent.log")"

step "A phone (+905557770000) sends \"demo Hi, this is Bob\" to the gateway"
spool=$program/gsmsim-spool
printf '+905557770000\ndemo Hi, this is Bob' > "$spool/.from-phone"
mv "$spool/.from-phone" "$spool/from-phone.sms"
wait_for 120 "the pushed message" grep -q 'pushed message:' "$program/client.log"
grep 'pushed message:' "$program/client.log"
wait "$client_pid" || true
client_pid=''

step "Stopping the service, then the simulated modem"
cleanup
trap - EXIT

step "Done"
echo "Logs: $program/TalvinorSMSSvc.log (service), $program/Commands.log (modem commands),"
echo "      $program/gsmsim.log (simulated modem), $program/client.log (client), journalctl -t TalvinorSMSService"
