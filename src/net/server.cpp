// Server mode: one accepted connection at a time is the console. Peers come
// only from an allow-list, an optional shared secret must arrive first, and
// HTTP request lines are answered before the REPL sees them.
#include "net/server.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/builtin.h"
#include "core/error.h"
#include "core/repl.h"
#include "front/language.h"
#include "front/loader.h"
#include "net/iohandle.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/serve.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "print/output.h"

namespace orv {

ServerConfig& serverConfig() {
  static ServerConfig config;
  return config;
}

namespace {

// The build number appears in the start log line and in the Server header line.
constexpr int kServerBuild = 100;
// Caps console lines, and the held or pending output, at 64 MiB.
constexpr size_t kConsoleLineCap = 64u << 20;

// Holds the secret in memory after startServer clears the environment variable; sharedSecret also
// fills it for client use.
std::string gSecret;

// Splits on commas and spaces and drops empty fields, so "a, b," gives a and b. The loop runs up
// to i == size so that the last field is taken.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find_first_of(", ", i);
    if (j == std::string::npos) j = text.size();
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

void loadConfig() {
  ServerConfig& c = serverConfig();
  std::string v;
  // Unset or empty variables keep the defaults; only HOSTS may set an empty list. Timeouts are
  // whole seconds stored as ms, and values that atoi reads as 0 or less are ignored.
  if (platformGetEnv("ORVALIS_SERVER_ADDRESS", v) && !v.empty()) c.address = v;
  if (platformGetEnv("ORVALIS_SERVER_ALLOW", v) && !v.empty()) c.allow = splitList(v);
  if (platformGetEnv("ORVALIS_SERVER_HOSTS", v)) c.hostNames = splitList(v);
  if (platformGetEnv("ORVALIS_SERVER_TIMEOUT", v) && atoi(v.c_str()) > 0) c.requestTimeoutMs = atoi(v.c_str()) * 1000LL;
  if (platformGetEnv("ORVALIS_CGI_TIMEOUT", v) && atoi(v.c_str()) > 0) c.cgiTimeoutMs = atoi(v.c_str()) * 1000LL;
  if (platformGetEnv("ORVALIS_SERVER_IDLE", v) && atoi(v.c_str()) > 0) c.consoleIdleMs = atoi(v.c_str()) * 1000LL;
  if (platformGetEnv("ORVALIS_SERVER_MAX_BODY", v)) {
    // Bytes, digits only.
    uint64_t n = 0;
    bool ok = !v.empty() && v.size() <= 20;
    for (char ch : v) {
      // A value that could overflow on the next digit is rejected rather than wrapping. Any
      // non-digit leaves maxBody unchanged.
      if (ch < '0' || ch > '9' || n > (UINT64_MAX - 9) / 10) ok = false;
      else n = n * 10 + static_cast<uint64_t>(ch - '0');
    }
    if (ok) c.maxBody = n;
  }
}

bool isLoopbackText(std::string_view a) {
  return a.substr(0, 4) == "127." || a == "::1" || a == "::ffff:127.0.0.1" || a == "localhost";
}

bool peerAllowed(int fd) {
  NetAddress peer;
  if (!platformPeerAddress(fd, peer)) return false;
  std::string text = platformAddressText(peer, false);
  for (const std::string& a : serverConfig().allow) {
    if (a == text) return true;
    if (a == "loopback" && isLoopbackText(text)) return true;
    if ((a == "127.0.0.1" || a == "::1") && isLoopbackText(text)) return true;
  }
  return false;
}

bool sameSecret(std::string_view a, std::string_view b) {
  // Each byte of a is compared with b taken modulo its length, so unequal lengths never read past
  // b. A length mismatch already sets diff, and an empty b never matches.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.size() ? b.size() : 1)]);
  return diff == 0 && !b.empty();
}

void logLine(std::string text) {
  // Cut to 78 characters, with trailing line ends (such as ctime's newline) removed, each logged
  // line ends with "\r\n".
  if (text.size() > 78) text.resize(78);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  text += "\r\n";
  writeToDevice(DEVICE_LOG, text);
}

int64_t deadlineAfter(int64_t ms) { return platformMonotonicMicros() + ms * 1000; }

// The console while serving: reads lines from and writes output to the
// current connection, accepting the next one when it has ended.
class ServerConsole final : public LineSource, public ConsoleStream {
 public:
  ServerConsole(int listening, int rootFd, std::string rootPath, bool loopback)
      : listen_(listening), root_(rootFd), rootPath_(std::move(rootPath)), loopback_(loopback) {}

  bool readLine(std::string& line) override {
    discard_ = false;
    ensureConnection();
    for (;;) {
      // The first line of a connection gets the request timeout; later lines get the idle timeout.
      int64_t wait = firstLine_ ? serverConfig().requestTimeoutMs : serverConfig().consoleIdleMs;
      if (conn_->readLine(line, kConsoleLineCap, deadlineAfter(wait)) != ServedConnection::Read::Ok) {
        // A failed, late or overlong read stops the server if Ctrl-C is pending; otherwise it ends
        // the connection by throwing.
        stopOnInterrupt();
        endConnection();
      }
      // The secret line is consumed without reaching the REPL. firstLine_ stays set, so an HTTP
      // request may still follow it.
      if (firstLine_ && !gSecret.empty() && !secretSeen_) {
        if (!sameSecret(line, gSecret)) endConnection();
        secretSeen_ = true;
        continue;
      }
      RequestLine request;
      // A line counts as a request if it names an HTTP version or is the connection's first line.
      // The held prompt is dropped, and the connection is closed after the reply.
      if (parseRequestLine(line, request) && (request.versioned || firstLine_)) {
        held_.clear();
        if (gLang.logMode == 2) writeToDevice(DEVICE_LOG, line + "\n");
        serveHttpRequest(*conn_, request, root_, rootPath_, loopback_);
        endConnection();
      }
      if (firstLine_) {
        // Not a request: the console output held back so far (the prompt) goes out now.
        firstLine_ = false;
        std::string held;
        held.swap(held_);
        sendOrDrop(held);
      }
      return true;
    }
  }
  bool isStandardInput() const override { return false; }
  void beforePrompt() override { ensureConnection(); }

  // Output goes out with "\r\n" line ends. Until a connection's first line
  // shows it is no HTTP request, output is held back.
  void write(const char* bytes, size_t n) override {
    // discard_ is cleared again when the next line is read.
    if (discard_) return;
    ensureConnection();
    std::string& out = firstLine_ ? held_ : pending_;
    // Once a buffer passes the cap, further output is dropped.
    if (out.size() > kConsoleLineCap) return;
    for (size_t i = 0; i < n; ++i) {
      // lastWasCr_ carries a carriage return ending one write into the next, so "\r" then "\n" in
      // two writes does not gain a second "\r".
      if (bytes[i] == '\n' && !(i > 0 ? bytes[i - 1] == '\r' : lastWasCr_)) out += '\r';
      out += bytes[i];
    }
    if (n > 0) lastWasCr_ = bytes[n - 1] == '\r';
    if (!firstLine_) {
      std::string now;
      now.swap(pending_);
      sendOrDrop(now);
    }
  }
  void sendOrDrop(const std::string& bytes) {
    if (bytes.empty() || !conn_) return;
    if (!conn_->send(bytes)) {
      dropConnection();
      discard_ = true;  // the rest of this command's output has nowhere to go
    }
  }
  std::string_view lineEnd() const override { return "\r\n"; }

  void ensureConnection() {
    while (!conn_) {
      // Waits in slices so that Ctrl-C, however it falls, is seen promptly.
      stopOnInterrupt();
      // Waits in 200000 µs slices; a failed wait with no interrupt pending falls through to
      // accept.
      int ready = platformWaitReady(listen_, 200000, false);
      if (ready == 0) continue;
      if (ready < 0) stopOnInterrupt();
      int c = acceptConnection(listen_);
      if (c < 0) {
        stopOnInterrupt();
        // Transient failures (EMFILE, ECONNABORTED, EINTR): wait a little and retry.
        platformPoll(nullptr, 0, 50000);
        continue;
      }
      if (!peerAllowed(c)) {
        // Refused peers are closed at once, and the loop keeps waiting.
        ioHandleRemove(c);
        continue;
      }
      Cell* peer = addressTextOf(c, true);
      std::string who = "?";
      if (peer && peer->type == T_LIST && peer->contents.first->type == T_STRING) who = stringView(peer->contents.first);
      if (peer) deleteCell(peer);
      time_t now = time(nullptr);
      char when[64] = "";
      ctime_r(&now, when);
      logLine("Connected to " + who + " on " + when);
      conn_ = std::make_unique<ServedConnection>(c);
      // A new connection starts with output held back and, when a secret is set, unauthenticated.
      firstLine_ = true;
      secretSeen_ = false;
    }
  }

  void dropConnection() {
    if (!conn_) return;
    held_.clear();
    pending_.clear();
    // Resetting these keeps one client's buffered output and CR state out of the next client's.
    lastWasCr_ = false;
    ioHandleRemove(conn_->fd());
    conn_.reset();
  }

  // Ctrl-C while the server waits (for a client or a client's line) stops it.
  void stopOnInterrupt() {
    if (!(gPendingEvents.load() & EV_INTERRUPT)) return;
    gPendingEvents.fetch_and(~uint32_t(EV_INTERRUPT));
    dropConnection();
    static const char kStopped[] = "Orvalis server stopped by SIGINT.\n";
    platform::writeAllToDescriptor(2, kStopped, sizeof kStopped - 1);
    // Exit code 130 is the usual one for a process ended by SIGINT.
    throw ExitRequest{130};
  }

  // Closes the connection and returns to the top of the REPL, whose next
  // prompt goes to the next client.
  [[noreturn]] void endConnection() {
    dropConnection();
    // The reset jump unwinds the current command; the next prompt's beforePrompt then waits for a
    // new client.
    throw EvalJump{JUMP_RESET};
  }

 private:
  int listen_;
  int root_;
  std::string rootPath_;
  bool loopback_;
  std::unique_ptr<ServedConnection> conn_;
  bool firstLine_ = false;
  bool secretSeen_ = false;
  bool discard_ = false;
  bool lastWasCr_ = false;
  std::string held_;
  std::string pending_;
};

ServerConsole* gServerConsole = nullptr;

[[noreturn]] void setupFailed(const std::string& portText) {
  std::string msg = "Orvalis server setup on " + portText + " failed.\n";
  consoleStream().write(msg.data(), msg.size());
  consoleStream().flush();
  throw ExitRequest{1};
}

}  // namespace

void startServer(const std::string& portTextRaw) {
  if (gServerConsole) return;
  std::string portText = portTextRaw;
  while (!portText.empty() && static_cast<unsigned char>(portText.back()) <= ' ') portText.pop_back();
  size_t b = 0;
  while (b < portText.size() && static_cast<unsigned char>(portText[b]) <= ' ') ++b;
  portText.erase(0, b);
  loadConfig();
  platformGetEnv("ORVALIS_SECRET", gSecret);
  // Kept in memory only: scripts and their children do not see it.
  if (!gSecret.empty()) platformPutEnv("ORVALIS_SECRET", "");
  long port = 0;
  for (char c : portText) {
    // Checking port > 65535 before adding the next digit keeps the value small: "700000" fails at
    // its last digit, while "70000" passes the loop and fails the range check below.
    if (c < '0' || c > '9' || port > 65535) setupFailed(portText);
    port = port * 10 + (c - '0');
  }
  // Empty text and 0 fail here; leading zeros are accepted, so "080" is port 80.
  if (portText.empty() || port < 1 || port > 65535) setupFailed(portText);
  std::string rootPath = platformWorkingDirectory();
  int root = platformOpenRoot(rootPath);
  if (root < 0) raiseError(E_IO);
  int s = openServerSocket(static_cast<int>(port), NET_STREAM, serverConfig().address, "");
  if (s < 0) setupFailed(portText);
  logLine("Orvalis v." + std::to_string(kServerBuild) + " listening on " + portText);
  // The static console lives until the process ends. Its loopback flag reflects the configured
  // listen address, not a peer.
  static ServerConsole console(s, root, rootPath, isLoopbackText(serverConfig().address));
  gServerConsole = &console;
  setReplInput(gServerConsole);
  setConsoleStream(gServerConsole);
  // Blocks until the first allowed client connects.
  gServerConsole->ensureConnection();
}

bool exitServedConnection() {
  if (!gServerConsole) return false;
  consoleStream().flush();
  gServerConsole->dropConnection();
  return true;
}

const std::string& sharedSecret() {
  static bool read = false;
  // Reads the environment at most once, and only when startServer has not already set the secret.
  if (!read && gSecret.empty()) platformGetEnv("ORVALIS_SECRET", gSecret);
  read = true;
  return gSecret;
}

// ---- the connection

ServedConnection::Read ServedConnection::fill(int64_t deadline) {
  for (;;) {
    // A deadline of 0 means no limit and is passed on as -1.
    int64_t left = deadline ? deadline - platformMonotonicMicros() : -1;
    if (deadline && left <= 0) return Read::TimedOut;
    int w = platformWaitReady(fd_, left, false);
    if (w == 0) return Read::TimedOut;
    if (w < 0) return Read::Closed;
    // Consumed bytes are dropped: all of them when the buffer is used up, or the consumed prefix
    // once it passes 64 KiB and is more than half the buffer. This bounds memory without copying
    // on every read.
    if (pos_ > 0 && pos_ == buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
    } else if (pos_ > 65536 && pos_ * 2 > buffer_.size()) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[16384];
    long n = platformRecv(fd_, chunk, sizeof chunk);
    // -2 retries after waiting again.
    if (n == -2) continue;
    if (n <= 0) return Read::Closed;
    buffer_.append(chunk, static_cast<size_t>(n));
    return Read::Ok;
  }
}

ServedConnection::Read ServedConnection::readLine(std::string& line, size_t cap, int64_t deadline) {
  size_t scanned = pos_;
  for (;;) {
    // scanned starts where the last search ended, so bytes already checked for a newline are not
    // searched again.
    size_t nl = buffer_.find('\n', scanned);
    if (nl != std::string::npos) {
      // A line longer than cap fails even once it is complete. A trailing CR is removed, so
      // "ab\r\n" gives ab.
      if (nl - pos_ > cap) return Read::TooLong;
      size_t end = nl;
      if (end > pos_ && buffer_[end - 1] == '\r') --end;
      line.assign(buffer_, pos_, end - pos_);
      pos_ = nl + 1;
      return Read::Ok;
    }
    if (buffer_.size() - pos_ > cap) return Read::TooLong;
    size_t offset = buffer_.size() - pos_;
    Read r = fill(deadline);
    if (r != Read::Ok) return r;
    scanned = pos_ + offset;
  }
}

ServedConnection::Read ServedConnection::readBytes(std::string& out, size_t n, int64_t deadline) {
  out.clear();
  while (out.size() < n) {
    if (pos_ < buffer_.size()) {
      // Buffered bytes are used before any receive.
      size_t take = std::min(n - out.size(), buffer_.size() - pos_);
      out.append(buffer_, pos_, take);
      pos_ += take;
      continue;
    }
    Read r = fill(deadline);
    if (r != Read::Ok) return r;
  }
  return Read::Ok;
}

bool ServedConnection::send(std::string_view bytes) { return sendAll(fd_, bytes.data(), bytes.size()) >= 0; }

// A complete HTTP header line, CRLF included.
std::string serverSoftwareLine() { return "Server: Orvalis [build " + std::to_string(kServerBuild) + "] (Linux)\r\n"; }

}  // namespace orv
