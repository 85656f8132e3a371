# Shared by the benchmark scripts (sourced, not run): a temporary folder,
# Quillon started with a HOME inside it, nginx stopped and everything removed
# at exit; servers pinned to the same cores and clients to others, and
# interleaved pairs summed up as min and median ratios.
# Before sourcing: NGINX (the nginx program). Sets WORK, SERVER_CORES and
# CLIENT_CORES (BENCH_SERVER_CORES, BENCH_CLIENT_CORES: taskset lists;
# default: the first half of the CPUs for the servers, the rest for the
# clients); start_quillon sets QUILLON_PID and PUBLIC_URL, start_nginx
# WORKERS.

WORK="$(mktemp -d /tmp/quillon-bench-XXXXXX)"
# nginx's workers may run as another user (when started by root): let them
# reach the folder.
chmod 755 "$WORK"
QUILLON_PID=""
NGINX_STARTED=""
bench_cleanup() {
	if [ -n "$QUILLON_PID" ] && kill -0 "$QUILLON_PID" 2>/dev/null; then
		kill -TERM "$QUILLON_PID" 2>/dev/null || true
		for _ in $(seq 1 100); do kill -0 "$QUILLON_PID" 2>/dev/null || break; sleep 0.1; done
		kill -KILL "$QUILLON_PID" 2>/dev/null || true
	fi
	if [ -n "$NGINX_STARTED" ] && [ -f "$WORK/nginx/nginx.pid" ]; then
		env -u NGINX "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -s stop 2>/dev/null || true
	fi
	for pid in $HELPER_PIDS; do kill -TERM "$pid" 2>/dev/null || true; done
	rm -rf "$WORK"
}
trap bench_cleanup EXIT

HELPER_PIDS=""

require_tools() { # programs: exits naming the first that is missing
	local tool
	for tool in "$@"; do
		command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/install-deps.sh)" >&2; exit 1; }
	done
}

require_quillon() { # program
	[ -x "$1" ] || { echo "no Quillon program at $1 (build it first)" >&2; exit 1; }
}

free_port() {
	python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

use_quillon_home() { # a HOME of Quillon's own under WORK
	export HOME="$WORK/home"
	export XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state" XDG_CONFIG_HOME="$HOME/.config"
	mkdir -p "$XDG_DATA_HOME/Quillon"
}

share_folder() { # folder: Quillon's only shared folder, single user, no password
	local support="$XDG_DATA_HOME/Quillon" bookmark
	bookmark=$(printf 'p%s' "$1" | base64 -w0)
	cat > "$support/Sharing.prefs" <<EOF
"sharedFolders" : [ { "id" : "bench-folder", "displayName" : "Bench", "bookmarkData" : { "__type__" : "buffer", "value" : "$bookmark", "mimeType" : "" } } ],
"multiUserMode" : false,
"singleUserPassword" : ""
EOF
	chmod 600 "$support/Sharing.prefs"
}

CPUS=$(nproc)
if [ "$CPUS" -ge 2 ]; then
	SERVER_CORES="${BENCH_SERVER_CORES:-0-$((CPUS / 2 - 1))}"
	CLIENT_CORES="${BENCH_CLIENT_CORES:-$((CPUS / 2))-$((CPUS - 1))}"
else
	SERVER_CORES="${BENCH_SERVER_CORES:-0}"
	CLIENT_CORES="${BENCH_CLIENT_CORES:-0}"
fi

on_server_cores() { # command...: runs it on the servers' cores
	taskset -c "$SERVER_CORES" "$@"
}

on_client_cores() { # command...: runs it on the clients' cores
	taskset -c "$CLIENT_CORES" "$@"
}

start_nginx() { # nginx with WORK/nginx/nginx.conf on the servers' cores; sets WORKERS
	# To nginx, NGINX in its environment lists sockets inherited from an old
	# master, and such a master stays in the foreground: were the caller to
	# export the program's name under it, the script would wait for good.
	on_server_cores env -u NGINX "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf"
	NGINX_STARTED=1
	for _ in $(seq 1 50); do [ -s "$WORK/nginx/nginx.pid" ] && break; sleep 0.1; done
	WORKERS=$(pgrep -c -P "$(cat "$WORK/nginx/nginx.pid")" || true)
}

pair_summary() { # q1 n1 q2 n2 ...: median of each side, min and median of the pairs' ratios
	python3 -c '
import statistics, sys
values = [float(v) for v in sys.argv[1:]]
q, n = values[0::2], values[1::2]
ratios = [a / b for a, b in zip(q, n)]
print("%.1f %.1f %.2f %.2f" % (statistics.median(q), statistics.median(n), min(ratios), statistics.median(ratios)))
' "$@"
}

start_quillon() { # program: starts it on the servers' cores and waits for its public server
	taskset -c "$SERVER_CORES" "$1" > "$WORK/quillon.log" 2>&1 &
	QUILLON_PID=$!
	PUBLIC_URL=""
	for _ in $(seq 1 300); do
		PUBLIC_URL=$(sed -n 's#^Public server: \(https\?://127\.0\.0\.1:[0-9]*\)/$#\1#p' "$WORK/quillon.log" | head -n1)
		[ -n "$PUBLIC_URL" ] && break
		kill -0 "$QUILLON_PID" 2>/dev/null || { cat "$WORK/quillon.log" >&2; echo "Quillon ended" >&2; exit 1; }
		sleep 0.1
	done
	[ -n "$PUBLIC_URL" ] || { cat "$WORK/quillon.log" >&2; echo "Quillon's public server did not listen" >&2; exit 1; }
}

logind_stand_in() { # a private system bus on which scripts/bench_logind.py answers for logind
	local config="$WORK/system-bus.conf"
	[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null \
		|| { echo "missing: python3-gi (run scripts/install-deps.sh)" >&2; exit 1; }
	cat > "$config" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$WORK/system-bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/><allow user="*"/></policy></busconfig>
BUS
	dbus-daemon --config-file="$config" --nofork 2>/dev/null &
	HELPER_PIDS="$HELPER_PIDS $!"
	for _ in $(seq 1 50); do [ -S "$WORK/system-bus" ] && break; sleep 0.1; done
	export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/system-bus"
	/usr/bin/python3 "$ROOT/scripts/bench_logind.py" "$DBUS_SYSTEM_BUS_ADDRESS" > "$WORK/logind.log" 2>&1 &
	LOGIND_PID=$!
	HELPER_PIDS="$LOGIND_PID $HELPER_PIDS"
	for _ in $(seq 1 50); do grep -q ready "$WORK/logind.log" 2>/dev/null && return; sleep 0.1; done
	cat "$WORK/logind.log" >&2; echo "the logind stand-in did not start" >&2; exit 1
}

logind_calls() { # how many Inhibit calls the stand-in answered; it ends on the way
	kill -TERM "$LOGIND_PID" 2>/dev/null; wait "$LOGIND_PID" 2>/dev/null
	sed -n 's/^Inhibit calls: //p' "$WORK/logind.log"
}

tls_of() { # host:port: the protocol, cipher and key bits that a client negotiates there
	local out
	out=$(openssl s_client -connect "$1" < /dev/null 2>/dev/null || true)
	printf '%s %s %s\n' \
		"$(sed -n 's/^New, \(TLSv[0-9.]*\), Cipher is .*/\1/p' <<< "$out" | head -n1)" \
		"$(sed -n 's/^New, TLSv[0-9.]*, Cipher is \(.*\)/\1/p' <<< "$out" | head -n1)" \
		"$(sed -n 's/^Server public key is \([0-9]*\) bit$/\1/p' <<< "$out" | head -n1)"
}

nginx_tls_like() { # host:port folder: nginx's TLS lines for the protocol and RSA key size that
	# a client gets from the server at host:port, with a key and certificate
	# made in folder. nginx's own default protocols differ from OpenSSL's
	# (Debian's nginx offers TLS 1.3 only when told to), and a peer on an
	# older protocol does less work per record.
	local protocol bits
	read -r protocol _ bits <<< "$(tls_of "$1")"
	[ -n "$protocol" ] || { echo "no TLS answer from $1" >&2; exit 1; }
	openssl req -x509 -newkey "rsa:${bits:-2048}" -nodes -days 1 -subj /CN=127.0.0.1 \
		-keyout "$2/key.pem" -out "$2/cert.pem" 2>/dev/null
	printf 'ssl_protocols %s; ssl_certificate %s/cert.pem; ssl_certificate_key %s/key.pem;' "$protocol" "$2" "$2"
}

verification_value() { # the clients' verification value (docs/client-protocol.md)
	local cert hash
	cert=$(find "$HOME" -name cert.pem -path '*Quillon*' 2>/dev/null | head -n1 || true)
	if [ -n "$cert" ]; then
		hash=$({ openssl x509 -in "$cert" -outform DER | head -c 4096; printf '\132'; } | sha1sum | cut -c1-40)
	else
		hash=invalid
	fi
	printf 'Qn%sVx' "$hash" | sha1sum | cut -c1-40
}

make_av_input() { # path size [rate [bit rate]]: 60 s of H.264 (a key frame every 2 s) and AAC
	# from ffmpeg's test sources; 25 frames a second and x264's own rate unless given
	local rate="${3:-25}" video=()
	[ -n "${4:-}" ] && video=(-b:v "$4" -maxrate "$4" -bufsize "$4")
	echo "Making the input..."
	ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$2:rate=$rate:duration=60" \
		-f lavfi -i sine=frequency=440:duration=60 -c:v libx264 -preset veryfast -pix_fmt yuv420p \
		-force_key_frames 'expr:gte(t,n_forced*2)' "${video[@]}" -c:a aac -b:a 128k "$1"
}

serve_folder() { # program folder [settings]: Quillon in a HOME of its own sharing folder, port mapping
	# off and the further "Application.prefs" entries; sets VERIFICATION
	use_quillon_home
	share_folder "$2"
	if [ -n "${3:-}" ]; then
		printf '"PortMapping" : false,\n%s\n' "$3" > "$XDG_DATA_HOME/Quillon/Application.prefs"
	else
		printf '"PortMapping" : false\n' > "$XDG_DATA_HOME/Quillon/Application.prefs"
	fi
	start_quillon "$1"
	echo "Quillon: $PUBLIC_URL"
	VERIFICATION=$(verification_value)
}
