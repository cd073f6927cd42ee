// Starting, probing and stopping a test's own slapd, and the cn=config it starts from.
#include "tests/support/slapd_server.h"

#include <fcntl.h>
#include <ldap.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace riviz::testing {
namespace {

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kModules = "/usr/lib/ldap";
constexpr const char* kSchemas = "/etc/ldap/schema";
constexpr int kPortAttempts = 8;

using Clock = std::chrono::steady_clock;

// slapd could not listen on its port: another process took it after FreePort looked.
struct PortTaken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Letters and digits only, so the password needs no quoting in slapd's syncrepl line.
std::string RandomPassword() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[24];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) throw std::runtime_error("getrandom failed");
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string out;
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

// A port free on 127.0.0.1 just now; slapd may still lose it to another process, which
// TryStart sees and answers with another port.
uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(addr.sin_port);
}

std::string LdapiUri(const std::filesystem::path& socket) {
  std::string out = "ldapi://";
  for (unsigned char c : socket.string()) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out + "/";
}

// Starts argv[0] with stdin from in_fd (-1: /dev/null) and stdout and stderr appended to
// out_path. tied: the child gets SIGTERM when this thread's process ends, so a server never
// outlives a test that crashed.
pid_t Spawn(const std::vector<std::string>& argv, int in_fd, const std::string& out_path,
            bool tied) {
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (tied) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
    }
    int in = in_fd >= 0 ? in_fd : ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs a tool to its end with input on its stdin (through a pipe, so nothing it reads touches
// a file); its stdout and stderr together.
ToolRun RunTool(const std::vector<std::string>& argv, std::string_view input,
                const std::filesystem::path& scratch) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string out_path = scratch.string();
  std::filesystem::remove(out_path);
  pid_t pid = -1;
  try {
    pid = Spawn(argv, pipe_fds[0], out_path, true);
  } catch (...) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw;
  }
  ::close(pipe_fds[0]);
  // A tool that stops reading early must not end the test with SIGPIPE: the signal is held
  // for this thread while writing, and one it raised is taken back before it is let go.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  for (size_t done = 0; done < input.size();) {
    ssize_t n = ::write(pipe_fds[1], input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(pipe_fds[1]);
  const timespec no_wait{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ToolRun run;
  run.status = WaitFor(pid);
  run.output = ReadFile(out_path);
  std::filesystem::remove(out_path);
  return run;
}

bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// True when the server at uri answers a base read of dn anonymously within a second.
bool HasEntry(const std::string& uri, const std::string& dn) {
  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS) return false;
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  timeval limit{1, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &limit);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &limit);
  char no_attributes[] = "1.1";
  char* attrs[] = {no_attributes, nullptr};
  LDAPMessage* result = nullptr;
  int rc = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr,
                             nullptr, &limit, 1, &result);
  if (result) ldap_msgfree(result);
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  return rc == LDAP_SUCCESS;
}

std::string Tail(const std::string& text, size_t lines) {
  size_t at = text.size();
  while (lines-- > 0 && at > 0) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at == text.size() ? at : at + 1);
}

}  // namespace

std::string SlapdServer::SshaHash(std::string_view password) {
  TempDir scratch;
  ToolRun run = RunTool({"/usr/sbin/slappasswd", "-h", "{SSHA}", "-T", "/dev/stdin"}, password,
                        scratch.path() / "out");
  std::string hash = run.output;
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  if (!Succeeded(run.status) || !hash.starts_with("{SSHA}")) {
    throw std::runtime_error("slappasswd failed: " + run.output);
  }
  return hash;
}

namespace {

std::string SuffixEntry(const std::string& suffix) {
  std::string dc = suffix.substr(3, suffix.find(',') - 3);
  return "dn: " + suffix + "\nobjectClass: dcObject\nobjectClass: organization\no: " + dc +
         "\ndc: " + dc + "\n";
}

}  // namespace

SlapdServer::SlapdServer(SlapdOptions options)
    : SlapdServer(std::move(options), RandomPassword(), Peer{}, 0) {}

SlapdServer::SlapdServer(SlapdOptions options, std::string password, Peer peer, uint16_t port,
                         PairKey)
    : SlapdServer(std::move(options), std::move(password), std::move(peer), port) {}

SlapdServer::SlapdServer(SlapdOptions options, std::string password, Peer peer, uint16_t port)
    : options_(std::move(options)), peer_(std::move(peer)), password_(std::move(password)) {
  if (!options_.suffix.starts_with("dc=") || options_.suffix.size() < 4) {
    throw std::runtime_error("a test server's suffix begins with dc=: " + options_.suffix);
  }
  if (::access(kSlapd, X_OK) != 0) {
    throw std::runtime_error(std::string(kSlapd) +
                             " is missing: scripts/install-deps installs slapd and ldap-utils");
  }
  ::chmod(dir_.path().c_str(), 0700);
  ldapi_uri_ = LdapiUri(dir_.path() / "ldapi");
  std::string why;
  for (int attempt = 0;; ++attempt) {
    port_ = port ? port : FreePort();
    uri_ = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
    Configure();
    if (TryStart(&why)) break;
    if (!why.empty()) {
      throw std::runtime_error("slapd did not start on " + uri_ + ": " + why + "\n" + LogTail());
    }
    // A pair's ports are fixed in both configurations; the pair picks new ones itself.
    if (port || attempt + 1 >= kPortAttempts) {
      throw PortTaken("slapd could not listen on " + uri_ + "\n" + LogTail());
    }
  }
  if (!peer_.server_id) Add(SuffixEntry(options_.suffix));
}

SlapdServer::~SlapdServer() { Stop(); }

void SlapdServer::Configure() {
  const std::filesystem::path config = dir_.path() / "config";
  const std::filesystem::path data = dir_.path() / "data";
  std::filesystem::remove_all(config);
  std::filesystem::remove_all(data);
  std::filesystem::create_directory(config);
  std::filesystem::create_directory(data);
  ::chmod(config.c_str(), 0700);
  ::chmod(data.c_str(), 0700);

  const std::string root = root_dn();
  // Whoever runs the test reaches the server over ldapi as the root DN (SASL EXTERNAL): that
  // loads LDIF without a clear password in a file or on a command line.
  std::ostringstream ldif;
  ldif << "dn: cn=config\nobjectClass: olcGlobal\ncn: config\n"
       << "olcPidFile: " << (dir_.path() / "slapd.pid").string() << "\n"
       << "olcAuthzRegexp: {0}\"gidNumber=[0-9]+\\+uidNumber=" << ::getuid()
       << ",cn=peercred,cn=external,cn=auth\" \"" << root << "\"\n";
  if (peer_.server_id) ldif << "olcServerID: " << peer_.server_id << "\n";
  ldif << "\ndn: cn=module{0},cn=config\nobjectClass: olcModuleList\ncn: module{0}\n"
       << "olcModulePath: " << kModules << "\n"
       << "olcModuleLoad: {0}back_mdb\n"
       << (options_.sorted_views ? "olcModuleLoad: {1}sssvlv\nolcModuleLoad: {2}syncprov\n"
                                 : "olcModuleLoad: {1}syncprov\n")
       << "\ndn: cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: schema\n\n";
  for (const char* schema : {"core", "cosine", "nis", "inetorgperson"}) {
    ldif << "include: file://" << kSchemas << "/" << schema << ".ldif\n\n";
  }
  ldif << "dn: olcDatabase={-1}frontend,cn=config\nobjectClass: olcDatabaseConfig\n"
       << "objectClass: olcFrontendConfig\nolcDatabase: {-1}frontend\n"
       << "olcSizeLimit: unlimited\n\n"
       << "dn: olcDatabase={0}config,cn=config\nobjectClass: olcDatabaseConfig\n"
       << "olcDatabase: {0}config\nolcRootDN: " << root << "\n";
  for (size_t i = 0; i < options_.config_access.size(); ++i) {
    ldif << "olcAccess: {" << i << "}" << options_.config_access[i] << "\n";
  }
  ldif << "\ndn: olcDatabase={1}mdb,cn=config\nobjectClass: olcDatabaseConfig\n"
       << "objectClass: olcMdbConfig\nolcDatabase: {1}mdb\n"
       << "olcSuffix: " << options_.suffix << "\nolcDbDirectory: " << data.string() << "\n"
       << "olcRootDN: " << root << "\nolcRootPW: " << SshaHash(password_) << "\n"
       << "olcDbMaxSize: 1073741824\nolcDbNoSync: TRUE\nolcSizeLimit: unlimited\n"
       << "olcDbIndex: objectClass eq\nolcDbIndex: cn,sn,uid,givenName eq,sub\n"
       << "olcDbIndex: entryCSN,entryUUID eq\n";
  for (size_t i = 0; i < options_.access.size(); ++i) {
    ldif << "olcAccess: {" << i << "}" << options_.access[i] << "\n";
  }
  if (peer_.server_id) {
    // syncrepl binds to the other server with the root DN's password, and slapd reads it only
    // from its own configuration: this throwaway configuration holds it, in the server's
    // owner-only folder, which is removed with the server.
    ldif << "olcSyncrepl: {0}rid=00" << peer_.server_id << " provider=" << peer_.provider_uri
         << " bindmethod=simple binddn=\"" << root << "\" credentials=" << password_
         << " searchbase=\"" << options_.suffix << "\" type=refreshAndPersist"
         << " retry=\"1 +\" timeout=1 network-timeout=1\n"
         << "olcMirrorMode: TRUE\n";
  }
  if (options_.sorted_views) {
    ldif << "\ndn: olcOverlay={0}sssvlv,olcDatabase={1}mdb,cn=config\n"
         << "objectClass: olcOverlayConfig\nobjectClass: olcSssVlvConfig\n"
         << "olcOverlay: {0}sssvlv\nolcSssVlvMax: 64\nolcSssVlvMaxKeys: 5\n"
         << "olcSssVlvMaxPerConn: 64\n";
  }
  if (peer_.server_id) {
    const char* syncprov = options_.sorted_views ? "{1}syncprov" : "{0}syncprov";
    ldif << "\ndn: olcOverlay=" << syncprov << ",olcDatabase={1}mdb,cn=config\n"
         << "objectClass: olcOverlayConfig\nobjectClass: olcSyncProvConfig\n"
         << "olcOverlay: " << syncprov << "\nolcSpCheckpoint: 100 1\n";
  }
  ToolRun run = RunTool({"/usr/sbin/slapadd", "-n0", "-F", config.string()}, ldif.str(),
                        dir_.path() / "slapadd.out");
  if (!Succeeded(run.status)) throw std::runtime_error("slapadd refused cn=config:\n" + run.output);
}

bool SlapdServer::TryStart(std::string* why) {
  why->clear();
  const std::filesystem::path log = dir_.path() / "slapd.log";
  std::ofstream(log, std::ios::app) << "--- start on " << uri_ << "\n";
  log_start_ = std::filesystem::file_size(log);
  const auto started = Clock::now();
  pid_ = Spawn({"/usr/bin/timeout", "-k", "5", std::to_string(options_.lifetime.count()), kSlapd,
                "-d", "none", "-h", uri_ + " " + ldapi_uri_, "-F", (dir_.path() / "config").string()},
               -1, log.string(), options_.tied_to_process);
  const auto deadline = started + options_.start_deadline;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      std::string text = ReadFile(log).substr(log_start_);
      if (text.find("Address already in use") == std::string::npos) {
        *why = "slapd ended at start";
      }
      return false;
    }
    if (HasEntry(uri_, "")) break;
    if (Clock::now() >= deadline) {
      Stop();
      *why = "no answer within " + std::to_string(options_.start_deadline.count()) + " ms";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  start_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return true;
}

void SlapdServer::Start() {
  if (running()) return;
  std::string why;
  if (!TryStart(&why)) {
    throw std::runtime_error("slapd did not start again on " + uri_ + ": " +
                             (why.empty() ? "its port was taken" : why) + "\n" + LogTail());
  }
}

void SlapdServer::Stop() {
  if (pid_ <= 0) return;
  // timeout passes SIGTERM on to slapd and ends when slapd has shut down; after a grace period
  // slapd itself is killed by the pid it wrote.
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      std::string pid_text = ReadFile(dir_.path() / "slapd.pid");
      pid_t slapd = static_cast<pid_t>(std::atol(pid_text.c_str()));
      if (slapd > 0) ::kill(slapd, SIGKILL);
      ::kill(pid_, SIGKILL);
      WaitFor(pid_);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
}

void SlapdServer::WriteRootPasswordFile(const std::string& path) const {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  bool ok = ::write(fd, password_.data(), password_.size()) ==
            static_cast<ssize_t>(password_.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

void SlapdServer::Add(std::string_view ldif) const { RunClient("/usr/bin/ldapadd", ldif); }
void SlapdServer::Modify(std::string_view ldif) const { RunClient("/usr/bin/ldapmodify", ldif); }

void SlapdServer::RunClient(const char* tool, std::string_view ldif) const {
  ToolRun run = RunTool({tool, "-Q", "-Y", "EXTERNAL", "-H", ldapi_uri_}, ldif,
                        dir_.path() / "client.out");
  if (!Succeeded(run.status)) {
    throw std::runtime_error(std::string(tool) + " failed on " + uri_ + ":\n" + run.output);
  }
}

std::string SlapdServer::LogTail() const {
  std::string text = ReadFile(dir_.path() / "slapd.log");
  return "slapd's log (" + (dir_.path() / "slapd.log").string() + "):\n" + Tail(text, 30);
}

SlapdMirrorPair::SlapdMirrorPair(SlapdOptions options) {
  const std::string password = RandomPassword();
  for (int attempt = 0;; ++attempt) {
    const uint16_t ports[2] = {FreePort(), FreePort()};
    if (ports[0] == ports[1]) continue;
    try {
      for (int i = 0; i < 2; ++i) {
        SlapdServer::Peer peer{i + 1, "ldap://127.0.0.1:" + std::to_string(ports[1 - i]) + "/"};
        servers_[i] = std::make_unique<SlapdServer>(options, password, peer, ports[i],
                                                    SlapdServer::PairKey());
      }
      break;
    } catch (const PortTaken&) {
      servers_[0].reset();
      servers_[1].reset();
      if (attempt + 1 >= kPortAttempts) throw;
    }
  }
  // The suffix entry is written to the first and read back from the second, so the pair
  // replicates before the test begins.
  first().Add(SuffixEntry(options.suffix));
  const auto deadline = Clock::now() + options.start_deadline;
  while (!HasEntry(second().uri(), options.suffix)) {
    if (Clock::now() >= deadline) {
      throw std::runtime_error("the mirror pair did not replicate " + options.suffix + "\n" +
                               first().LogTail() + "\n" + second().LogTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The first goes first: a second stopped while its consumer is still in its first refresh
// waits out the syncrepl timeout.
SlapdMirrorPair::~SlapdMirrorPair() {
  if (servers_[0]) servers_[0]->Stop();
}

}  // namespace riviz::testing
