#!/usr/bin/env bash
# A private Dovecot IMAP server for tests and the demo, everything under one folder.
#
#   dovecot.sh start DIR [PORT] [--user U] [--password P] [--profile NAME] [--watch PID]
#                    [--lifetime DURATION]
#   dovecot.sh stop DIR
#
# start: makes a throw-away CA (DIR/ca.pem) and a server certificate for localhost/127.0.0.1,
#   writes DIR/dovecot.conf and starts Dovecot with implicit TLS on 127.0.0.1:PORT (0 or absent:
#   a free port). Prints the port when the server accepts logins. The account is
#   demo@example.com / demo-password unless given; the mailboxes INBOX and [Gmail]/... are
#   created and subscribed on first login. --profile names the Gmail folders:
#     english     [Gmail]/All Mail, Drafts, Sent Mail, Spam, Starred, Trash (the default)
#     german      [Gmail]/Alle Nachrichten, Entwürfe, Gesendet, Spam, Markiert, Papierkorb
#     googlemail  [Google Mail]/All Mail, Drafts, Sent Mail, Spam, Starred, Bin
#     plain       the english names without SPECIAL-USE attributes, as an ordinary server has them
#   DIR/port, DIR/user, DIR/password and DIR/env
#   (BRACKENLOOM_IMAP_SERVER, BRACKENLOOM_CA_FILE) describe the running server.
#   --watch PID stops the server as soon as process PID is gone (a killed test leaves nothing);
#   the server also ends by itself after --lifetime (default 4h).
# stop: stops the server by the PID in DIR/run/master.pid.
#
# Runs as root (mail owned by uid 5000, services as dovecot/dovenull) or as an ordinary user
# (every process as that user, no chroots; the port must then be above 1024).
set -euo pipefail
# Dovecot lives in /usr/sbin, which an ordinary user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PY=/usr/bin/python3
MAIL_UID=5000

die() { echo "dovecot.sh: $*" >&2; exit 1; }
usage() { sed -n '2,24p' "$0" >&2; exit 2; }

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

master_pid() { cat "$DIR/run/master.pid" 2>/dev/null || true; }

free_port() {
    "$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

make_certs() {
    [ -s "$DIR/server.pem" ] && [ -s "$DIR/ca.pem" ] && return 0
    # A CA put here beforehand signs the server (a Wine prefix that trusts it); else a new one.
    if [ ! -s "$DIR/ca.pem" ] || [ ! -s "$DIR/ca.key" ]; then
        openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Brackenloom test CA" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
            -keyout "$DIR/ca.key" -out "$DIR/ca.pem" 2>/dev/null
    fi
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
        -keyout "$DIR/server.key" -out "$DIR/server.csr" 2>/dev/null
    printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1" "basicConstraints=CA:FALSE" \
        "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$DIR/server.ext"
    openssl x509 -req -days 3650 -in "$DIR/server.csr" -CA "$DIR/ca.pem" -CAkey "$DIR/ca.key" \
        -CAcreateserial -extfile "$DIR/server.ext" -out "$DIR/server.pem" 2>/dev/null
    chmod 600 "$DIR/ca.key" "$DIR/server.key"
    chmod 644 "$DIR/ca.pem" "$DIR/server.pem"
}

# The Gmail folders of a profile, one "name|attribute" a line, in the order All, Drafts, Sent, Junk,
# Flagged, Trash.
profile_folders() {
    case $1 in
    english | plain)
        printf '%s\n' "[Gmail]/All Mail|\\All" "[Gmail]/Drafts|\\Drafts" "[Gmail]/Sent Mail|\\Sent" \
            "[Gmail]/Spam|\\Junk" "[Gmail]/Starred|\\Flagged" "[Gmail]/Trash|\\Trash" ;;
    german)
        printf '%s\n' "[Gmail]/Alle Nachrichten|\\All" "[Gmail]/Entwürfe|\\Drafts" "[Gmail]/Gesendet|\\Sent" \
            "[Gmail]/Spam|\\Junk" "[Gmail]/Markiert|\\Flagged" "[Gmail]/Papierkorb|\\Trash" ;;
    googlemail)
        printf '%s\n' "[Google Mail]/All Mail|\\All" "[Google Mail]/Drafts|\\Drafts" \
            "[Google Mail]/Sent Mail|\\Sent" "[Google Mail]/Spam|\\Junk" "[Google Mail]/Starred|\\Flagged" \
            "[Google Mail]/Bin|\\Trash" ;;
    *) die "unknown profile $1 (english, german, googlemail, plain)" ;;
    esac
}

mailbox_sections() {
    local name attribute
    while IFS='|' read -r name attribute; do
        printf '  mailbox "%s" {\n    auto = subscribe\n' "$name"
        [ "$PROFILE" != plain ] && printf '    special_use = %s\n' "$attribute"
        printf '  }\n'
    done < <(profile_folders "$PROFILE")
}

write_config() {
    local port=$1 uid gid identity
    if [ "$(id -u)" -eq 0 ]; then
        uid=$MAIL_UID gid=$MAIL_UID
        identity="default_internal_user = dovecot
default_login_user = dovenull"
    else
        uid=$(id -u) gid=$(id -g)
        identity="default_internal_user = $(id -un)
default_internal_group = $(id -gn)
default_login_user = $(id -un)"
    fi
    mkdir -p "$DIR/run" "$DIR/state" "$DIR/home"
    # passwd-file: user:password:uid:gid:gecos:home:shell:extra
    printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$USER_NAME" "$PASSWORD" "$uid" "$gid" "$DIR/home" >"$DIR/users"
    # The auth process runs as the internal user: it must reach the passwd-file.
    chmod 644 "$DIR/users"
    chmod 755 "$DIR"
    [ "$(id -u)" -eq 0 ] && chown -R "$uid:$gid" "$DIR/home"
    local chroots=""
    if [ "$(id -u)" -ne 0 ]; then
        chroots="service imap-login {
  chroot =
}
service pop3-login {
  chroot =
}
service anvil {
  chroot =
}"
    fi
    cat >"$DIR/dovecot.conf" <<EOF
# Test-only Dovecot started by dovecot.sh; not the system service.
instance_name = brackenloom-test-$port
base_dir = $DIR/run
state_dir = $DIR/state
log_path = $DIR/dovecot.log
info_log_path = $DIR/dovecot.log
protocols = imap
listen = 127.0.0.1
$identity
first_valid_uid = $uid
last_valid_uid = $uid
first_valid_gid = $gid
last_valid_gid = $gid

ssl = required
ssl_cert = <$DIR/server.pem
ssl_key = <$DIR/server.key
auth_mechanisms = plain login
auth_verbose = yes
# Tests try wrong passwords on purpose; do not make them wait.
auth_failure_delay = 0
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $DIR/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $DIR/users
}
mail_location = maildir:~/Maildir
mail_fsync = never
mail_max_userip_connections = 200
imap_id_log = *

namespace inbox {
  inbox = yes
  separator = /
$(mailbox_sections)
}

service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $port
    ssl = yes
  }
}
$chroots
EOF
}

# Starts Dovecot on PORT; 0 when it accepts a TLS login, 1 when it did not come up.
try_start() {
    local port=$1 i
    write_config "$port"
    : >"$DIR/dovecot.log"
    rm -f "$DIR/run/master.pid"
    # Foreground under `timeout`: the server ends by itself at the latest after LIFETIME.
    setsid timeout "$LIFETIME" dovecot -F -c "$DIR/dovecot.conf" >"$DIR/dovecot.out" 2>&1 </dev/null &
    local timeout_pid=$!
    echo "$port" >"$DIR/port"
    for i in $(seq 1 150); do
        if ! alive "$timeout_pid"; then
            wait "$timeout_pid" 2>/dev/null || true
            return 1
        fi
        if [ -s "$DIR/run/master.pid" ] &&
            "$PY" "$HERE/imap_tool.py" --dir "$DIR" login >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    kill "$timeout_pid" 2>/dev/null || true
    return 1
}

start_watch() {
    local watched=$1
    # Detached loop: when the watched process is gone, stop the server.
    setsid bash -c '
        while kill -0 "$1" 2>/dev/null; do sleep 1; done
        "$2" stop "$3" >/dev/null 2>&1' watch "$watched" "$HERE/dovecot.sh" "$DIR" \
        >/dev/null 2>&1 </dev/null &
    echo $! >"$DIR/watch.pid"
}

start() {
    local port=$1 attempt
    if alive "$(master_pid)"; then
        cat "$DIR/port"
        return 0
    fi
    command -v dovecot >/dev/null || die "dovecot is not installed (package dovecot-imapd)"
    command -v openssl >/dev/null || die "openssl is not installed"
    [ -x "$PY" ] || die "$PY is missing"
    make_certs
    printf '%s\n' "$USER_NAME" >"$DIR/user"
    printf '%s\n' "$PASSWORD" >"$DIR/password"
    printf '%s\n' "$PROFILE" >"$DIR/profile"
    for attempt in 1 2 3 4 5; do
        local p=$port
        [ "$p" = 0 ] && p=$(free_port)
        if try_start "$p"; then
            printf 'BRACKENLOOM_IMAP_SERVER=127.0.0.1:%s\nBRACKENLOOM_CA_FILE=%s\n' "$p" "$DIR/ca.pem" >"$DIR/env"
            [ -n "$WATCH" ] && start_watch "$WATCH"
            echo "$p"
            return 0
        fi
        # A fixed port that fails will not get better; a picked one may have been taken meanwhile.
        [ "$port" != 0 ] && break
        grep -q "Address already in use" "$DIR/dovecot.log" "$DIR/dovecot.out" 2>/dev/null || break
    done
    echo "dovecot.sh: Dovecot did not start; its output:" >&2
    cat "$DIR/dovecot.out" "$DIR/dovecot.log" >&2 2>/dev/null || true
    stop
    exit 1
}

stop() {
    local pid i
    if [ -s "$DIR/watch.pid" ]; then
        pid=$(cat "$DIR/watch.pid")
        # Not when the watcher itself is stopping us.
        [ "$pid" != "$PPID" ] && [ "$pid" != "$$" ] && kill "$pid" 2>/dev/null || true
        rm -f "$DIR/watch.pid"
    fi
    pid=$(master_pid)
    if alive "$pid"; then
        kill "$pid" 2>/dev/null || true
        for i in $(seq 1 50); do
            alive "$pid" || break
            sleep 0.1
        done
        alive "$pid" && kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$DIR/run/master.pid"
}

CMD=${1:-}
DIR=${2:-}
[ -n "$CMD" ] && [ -n "$DIR" ] || usage
shift 2
PORT=0
USER_NAME=demo@example.com
PASSWORD=demo-password
PROFILE=english
WATCH=""
LIFETIME=4h
while [ $# -gt 0 ]; do
    case $1 in
    --user) USER_NAME=$2; shift 2 ;;
    --password) PASSWORD=$2; shift 2 ;;
    --profile) PROFILE=$2; shift 2 ;;
    --watch) WATCH=$2; shift 2 ;;
    --lifetime) LIFETIME=$2; shift 2 ;;
    [0-9]*) PORT=$1; shift ;;
    *) usage ;;
    esac
done
case $USER_NAME$PASSWORD in *:* | *$'\n'*) die "user and password must not contain ':' or line breaks" ;; esac

profile_folders "$PROFILE" >/dev/null
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
case $CMD in
start) start "$PORT" ;;
stop) stop ;;
*) usage ;;
esac
