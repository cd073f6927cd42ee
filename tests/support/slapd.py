"""A throwaway slapd of a test's or benchmark's own, made as tests/support/slapd_server.h makes one.

Each server lives in a private folder: a cn=config made by slapadd from a generated LDIF
(back_mdb, sssvlv and syncprov; one mdb database for the suffix with indexes on objectClass,
cn, sn, uid and givenName and the sssvlv overlay; the core, cosine, nis and inetorgperson
schemas), listening on ldap://127.0.0.1:<free port>/ and an ldapi socket in its folder only.
The root DN "cn=admin,<suffix>" has a random password of which only the {SSHA} hash is written;
the process's own user reaches the server as the root DN by SASL EXTERNAL over ldapi, which is
how LDIF is loaded. slapd runs under `timeout`; stop() ends it by its own pid.

    with SlapdServer() as server:
        server.add(ldif)
        server.write_root_password_file(path)
        ... server.uri ...

A mirror-mode pair: `with SlapdMirrorPair() as (first, second): ...`.
"""

import os
import secrets
import shutil
import signal
import socket
import string
import subprocess
import tempfile
import time
import urllib.parse

SLAPD = "/usr/sbin/slapd"
MODULES = "/usr/lib/ldap"
SCHEMAS = "/etc/ldap/schema"
PORT_ATTEMPTS = 8


class SlapdError(RuntimeError):
    pass


class _PortTaken(SlapdError):
    pass


def _random_password():
    # Letters and digits only, so the password needs no quoting in slapd's syncrepl line.
    alphabet = string.ascii_letters + string.digits
    return "".join(secrets.choice(alphabet) for _ in range(24))


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ssha_hash(password):
    """An {SSHA} hash of password by slappasswd, fed through a pipe so no file holds it."""
    run = subprocess.run(["/usr/sbin/slappasswd", "-h", "{SSHA}", "-T", "/dev/stdin"],
                         input=password.encode(), capture_output=True, check=False)
    hashed = run.stdout.decode().strip()
    if run.returncode != 0 or not hashed.startswith("{SSHA}"):
        raise SlapdError("slappasswd failed: " + run.stderr.decode())
    return hashed


def _has_entry(uri, dn):
    """True when the server at uri answers an anonymous base read of dn within a second."""
    try:
        with socket.create_connection(_host_port(uri), timeout=1):
            pass
    except OSError:
        return False
    run = subprocess.run(["/usr/bin/ldapsearch", "-x", "-LLL", "-o", "nettimeout=1", "-l", "1",
                          "-H", uri, "-s", "base", "-b", dn, "1.1"],
                         capture_output=True, check=False)
    return run.returncode == 0


def _host_port(uri):
    parsed = urllib.parse.urlparse(uri)
    return parsed.hostname, parsed.port


def _suffix_entry(suffix):
    dc = suffix.split(",", 1)[0][3:]
    return (f"dn: {suffix}\nobjectClass: dcObject\nobjectClass: organization\n"
            f"o: {dc}\ndc: {dc}\n")


class SlapdServer:
    """One server; started by the constructor, stopped by stop() or at the end of a with."""

    def __init__(self, suffix="dc=riviz,dc=test", lifetime=600, start_deadline=15.0,
                 access=(), config_access=(), syncprov=False, _password=None, _peer=None,
                 _port=None):
        if not suffix.startswith("dc=") or len(suffix) < 4:
            raise SlapdError("a test server's suffix begins with dc=: " + suffix)
        if not os.access(SLAPD, os.X_OK):
            raise SlapdError(SLAPD + " is missing: scripts/install-deps installs slapd and "
                             "ldap-utils")
        self.suffix = suffix
        self.root_dn = "cn=admin," + suffix
        self.lifetime = lifetime
        self.start_deadline = start_deadline
        self.access = list(access)
        self.config_access = list(config_access)
        self.folder = tempfile.mkdtemp(prefix="riviz-slapd-")
        os.chmod(self.folder, 0o700)
        self.ldapi_uri = "ldapi://" + urllib.parse.quote(os.path.join(self.folder, "ldapi"),
                                                          safe="") + "/"
        self._password = _password or _random_password()
        self._peer = _peer  # (server id, the other's uri) in a mirror pair
        # syncprov keeps the suffix's contextCSN, which clients read as a change marker; a
        # mirror pair has it anyway.
        self.syncprov = syncprov or bool(_peer)
        self._process = None
        self.start_time = 0.0
        try:
            for attempt in range(PORT_ATTEMPTS):
                self.port = _port or _free_port()
                self.uri = f"ldap://127.0.0.1:{self.port}/"
                self._configure()
                if self._try_start():
                    break
                if _port or attempt + 1 == PORT_ATTEMPTS:
                    raise _PortTaken("slapd could not listen on " + self.uri + "\n" +
                                     self.log_tail())
            if not _peer:
                self.add(_suffix_entry(suffix))
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Stops the server and removes its folder."""
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    @property
    def running(self):
        return self._process is not None

    def write_root_password_file(self, path):
        """The root DN's password into path, owner-only, for a client configuration or -y."""
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.fchmod(fd, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(self._password)

    def add(self, ldif):
        """Adds the entries of an LDIF text as the root DN over ldapi."""
        self._client("/usr/bin/ldapadd", ldif)

    def modify(self, ldif):
        """Applies an LDIF of changes as the root DN over ldapi, cn=config included."""
        self._client("/usr/bin/ldapmodify", ldif)

    def start(self):
        """Starts the server again on the same data and port."""
        if self.running:
            return
        if not self._try_start():
            raise SlapdError("slapd did not start again on " + self.uri + "\n" + self.log_tail())

    def stop(self):
        """Ends the server by its own pid and waits for it; its data stays."""
        if self._process is None:
            return
        # timeout passes SIGTERM on to slapd and ends when slapd has; after a grace period
        # slapd is killed by the pid it wrote.
        self._process.send_signal(signal.SIGTERM)
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            try:
                with open(os.path.join(self.folder, "slapd.pid")) as f:
                    os.kill(int(f.read().strip()), signal.SIGKILL)
            except (OSError, ValueError):
                pass
            self._process.kill()
            self._process.wait()
        self._process = None

    def log_tail(self, lines=30):
        log = os.path.join(self.folder, "slapd.log")
        try:
            with open(log, errors="replace") as f:
                text = f.read().splitlines()
        except OSError:
            text = []
        return f"slapd's log ({log}):\n" + "\n".join(text[-lines:])

    def _client(self, tool, ldif):
        run = subprocess.run([tool, "-Q", "-Y", "EXTERNAL", "-H", self.ldapi_uri],
                             input=ldif.encode(), capture_output=True, check=False)
        if run.returncode != 0:
            raise SlapdError(f"{tool} failed on {self.uri}:\n" +
                             (run.stdout + run.stderr).decode(errors="replace"))

    def _configure(self):
        config = os.path.join(self.folder, "config")
        data = os.path.join(self.folder, "data")
        for path in (config, data):
            shutil.rmtree(path, ignore_errors=True)
            os.mkdir(path, 0o700)
        root = self.root_dn
        out = [
            "dn: cn=config", "objectClass: olcGlobal", "cn: config",
            "olcPidFile: " + os.path.join(self.folder, "slapd.pid"),
            f'olcAuthzRegexp: {{0}}"gidNumber=[0-9]+\\+uidNumber={os.getuid()},'
            f'cn=peercred,cn=external,cn=auth" "{root}"',
        ]
        if self._peer:
            out.append(f"olcServerID: {self._peer[0]}")
        out += ["", "dn: cn=module{0},cn=config", "objectClass: olcModuleList", "cn: module{0}",
                "olcModulePath: " + MODULES, "olcModuleLoad: {0}back_mdb",
                "olcModuleLoad: {1}sssvlv", "olcModuleLoad: {2}syncprov", "",
                "dn: cn=schema,cn=config", "objectClass: olcSchemaConfig", "cn: schema", ""]
        for schema in ("core", "cosine", "nis", "inetorgperson"):
            out += [f"include: file://{SCHEMAS}/{schema}.ldif", ""]
        out += ["dn: olcDatabase={-1}frontend,cn=config", "objectClass: olcDatabaseConfig",
                "objectClass: olcFrontendConfig", "olcDatabase: {-1}frontend",
                "olcSizeLimit: unlimited", "",
                "dn: olcDatabase={0}config,cn=config", "objectClass: olcDatabaseConfig",
                "olcDatabase: {0}config", "olcRootDN: " + root]
        out += [f"olcAccess: {{{i}}}{rule}" for i, rule in enumerate(self.config_access)]
        out += ["", "dn: olcDatabase={1}mdb,cn=config", "objectClass: olcDatabaseConfig",
                "objectClass: olcMdbConfig", "olcDatabase: {1}mdb", "olcSuffix: " + self.suffix,
                "olcDbDirectory: " + data, "olcRootDN: " + root,
                "olcRootPW: " + ssha_hash(self._password), "olcDbMaxSize: 1073741824",
                "olcDbNoSync: TRUE", "olcSizeLimit: unlimited", "olcDbIndex: objectClass eq",
                "olcDbIndex: cn,sn,uid,givenName eq,sub", "olcDbIndex: entryCSN,entryUUID eq"]
        out += [f"olcAccess: {{{i}}}{rule}" for i, rule in enumerate(self.access)]
        if self._peer:
            # syncrepl binds to the other server with the root DN's password, and slapd reads it
            # only from its own configuration: this throwaway configuration holds it, in the
            # server's owner-only folder, which is removed with the server.
            server_id, provider = self._peer
            out += [f'olcSyncrepl: {{0}}rid=00{server_id} provider={provider} bindmethod=simple '
                    f'binddn="{root}" credentials={self._password} searchbase="{self.suffix}" '
                    'type=refreshAndPersist retry="1 +" timeout=1 network-timeout=1',
                    "olcMirrorMode: TRUE"]
        out += ["", "dn: olcOverlay={0}sssvlv,olcDatabase={1}mdb,cn=config",
                "objectClass: olcOverlayConfig", "objectClass: olcSssVlvConfig",
                "olcOverlay: {0}sssvlv", "olcSssVlvMax: 64", "olcSssVlvMaxKeys: 5",
                "olcSssVlvMaxPerConn: 64"]
        if self.syncprov:
            out += ["", "dn: olcOverlay={1}syncprov,olcDatabase={1}mdb,cn=config",
                    "objectClass: olcOverlayConfig", "objectClass: olcSyncProvConfig",
                    "olcOverlay: {1}syncprov", "olcSpCheckpoint: 100 1"]
        run = subprocess.run(["/usr/sbin/slapadd", "-n0", "-F", config],
                             input=("\n".join(out) + "\n").encode(), capture_output=True,
                             check=False)
        if run.returncode != 0:
            raise SlapdError("slapadd refused cn=config:\n" +
                             (run.stdout + run.stderr).decode(errors="replace"))

    def _try_start(self):
        """True once the server answers; False when its port was taken; raises otherwise."""
        log_path = os.path.join(self.folder, "slapd.log")
        with open(log_path, "a") as log:
            log.write(f"--- start on {self.uri}\n")
            log.flush()
            begin = log.tell()
            started = time.monotonic()
            self._process = subprocess.Popen(
                ["/usr/bin/timeout", "-k", "5", str(self.lifetime), SLAPD, "-d", "none",
                 "-h", self.uri + " " + self.ldapi_uri, "-F", os.path.join(self.folder, "config")],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        while True:
            if self._process.poll() is not None:
                self._process = None
                with open(log_path, errors="replace") as f:
                    f.seek(begin)
                    if "Address already in use" in f.read():
                        return False
                raise SlapdError("slapd ended at start on " + self.uri + "\n" + self.log_tail())
            if _has_entry(self.uri, ""):
                self.start_time = time.monotonic() - started
                return True
            if time.monotonic() - started > self.start_deadline:
                self.stop()
                raise SlapdError(f"slapd gave no answer within {self.start_deadline} s\n" +
                                 self.log_tail())
            time.sleep(0.005)


class SlapdMirrorPair:
    """Two servers replicating each other in mirror mode (serverID 1 and 2), one root password."""

    def __init__(self, suffix="dc=riviz,dc=test", **options):
        password = _random_password()
        for attempt in range(PORT_ATTEMPTS):
            ports = (_free_port(), _free_port())
            if ports[0] == ports[1]:
                continue
            servers = []
            try:
                for i in range(2):
                    servers.append(SlapdServer(
                        suffix, _password=password, _port=ports[i],
                        _peer=(i + 1, f"ldap://127.0.0.1:{ports[1 - i]}/"), **options))
                break
            except BaseException as e:
                for s in servers:
                    s.close()
                if not isinstance(e, _PortTaken) or attempt + 1 == PORT_ATTEMPTS:
                    raise
        self.first, self.second = servers
        try:
            # Written to the first, read back from the second: the pair replicates before use.
            self.first.add(_suffix_entry(suffix))
            deadline = time.monotonic() + options.get("start_deadline", 15.0)
            while not _has_entry(self.second.uri, suffix):
                if time.monotonic() > deadline:
                    raise SlapdError("the mirror pair did not replicate " + suffix + "\n" +
                                     self.first.log_tail() + "\n" + self.second.log_tail())
                time.sleep(0.01)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self.first, self.second

    def __exit__(self, *exc):
        self.close()

    def close(self):
        # The first goes first: a second stopped while its consumer is still in its first
        # refresh waits out the syncrepl timeout.
        self.first.close()
        self.second.close()
